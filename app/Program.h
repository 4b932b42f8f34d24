// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run: the application's main form from creation to
// destruction. main() and the whole-program tests both start QM37 this way.
#pragma once

#include <string>

namespace qm37
{

// Locks the working folder (one QM37 per folder): when another QM37 holds
// it, says so in the error box and returns 1 before anything is read, sent
// or written. Otherwise names the desktop entry and the icon, creates the
// main form (reading the settings file, ./QM37ini.txt unless named, and
// sending the start-up commands), shows it, runs the message loop until it
// is closed, then destroys it (saving the settings) and lets the folder go.
// Returns the loop's exit code.
int runProgram(const std::string& settingsFile = {});

} // namespace qm37
