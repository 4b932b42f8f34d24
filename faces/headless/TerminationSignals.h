// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that end qm37 --headless: SIGTERM (a service manager),
// SIGINT (Ctrl-C) and SIGHUP (a closed terminal). Caught from the first
// moments of the process, so that one arriving during start-up ends it as
// one arriving later does, with "QM37 stopped" and status 0, once start-up
// is through; the handler only writes a byte to a pipe that the event loop
// watches.
#pragma once

namespace qm37
{

// Catches the three from now on (once per process; later calls only say
// whether it worked). False when they cannot be caught. On Windows it does
// nothing and says true.
bool catchTerminationSignals();

// Readable once one of the signals has come: a byte per signal. -1 until
// they are caught, and on Windows.
int terminationSignalDescriptor();

// Reads what is waiting there, so the descriptor is quiet until the next.
void takeTerminationSignals();

} // namespace qm37
