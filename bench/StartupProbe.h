// SPDX-License-Identifier: GPL-3.0-or-later
// For the start-up programs: notices the first time a window is painted,
// prints the moment (CLOCK_MONOTONIC, so the launching process can subtract
// its own start time) and the peak resident memory so far, and ends the
// message loop.
#pragma once

class QApplication;

namespace qm37::bench
{

// Prints one line "shown_ns=<n> vmhwm_kb=<n>" on standard output.
void quitOnFirstShow(QApplication& app);

} // namespace qm37::bench
