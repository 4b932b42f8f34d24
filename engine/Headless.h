// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat as a service, with no window: the same engine as the
// window's, reading the unit every 900 ms as repeat mode does, with one line
// per event on standard output, until SIGTERM or SIGINT.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace qm37
{

struct HeadlessOptions {
    // The settings file; it is read, never written.
    std::string settingsFile;
    // Every activity-log line too, not only the events.
    bool verbose = false;
    // A CSV file to append each reading to (instead of the HistoryFile
    // setting); empty: as the settings say.
    std::string historyFile;
};

// Runs until SIGTERM or SIGINT (status 0). A start-up that cannot complete
// (no unit address, start-up commands that cannot be sent) ends it at once
// with a message on err and status 1. Needs a QCoreApplication.
int runHeadless(const HeadlessOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace qm37
