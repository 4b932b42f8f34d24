// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line. Without options QM37 opens its window; the
// options choose the mode without a window and say where things are.
#pragma once

#include <string>
#include <vector>

namespace qm37
{

struct CommandLine {
    enum class Mode { Window, Headless, Help, Version, Error };
    Mode mode = Mode::Window;
    std::string settingsFile; // empty: the working folder's QM37ini.txt
    bool verbose = false;
    std::string historyFile; // --history FILE, with --headless
    // --unicast-only, with --headless: settings that would broadcast a
    // command, or that name a broker or a metrics address that cannot be
    // used, end start-up (status 2) instead of running with them.
    bool unicastOnly = false;
    // Work in the user's data folder for QM37 (app/DataFolder.h) rather
    // than the folder the program was started from.
    bool dataFolder = false;
    std::string error; // what is wrong, for Mode::Error
};

// Reads the arguments after the program's name. Options the window
// toolkit takes for itself (such as -platform NAME) are left to it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, and of --version.
std::string helpText();
std::string versionText();

} // namespace qm37
