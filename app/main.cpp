// SPDX-License-Identifier: GPL-3.0-or-later
// QM37: a differential thermostat for a networked sensor-and-output unit.
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/Program.h"
#include "app/toolkit/Application.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"
#include "faces/headless/HeadlessFace.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    qm37::CommandLine line =
        qm37::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.mode) {
    case qm37::CommandLine::Mode::Help:
        std::fputs(qm37::helpText().c_str(), stdout);
        return 0;
    case qm37::CommandLine::Mode::Version:
        std::fputs(qm37::versionText().c_str(), stdout);
        return 0;
    case qm37::CommandLine::Mode::Error:
        std::fprintf(stderr, "qm37: %s\nTry 'qm37 --help'.\n", line.error.c_str());
        return 2;
    case qm37::CommandLine::Mode::Headless:
    case qm37::CommandLine::Mode::Window:
        break;
    }
    // Before anything reads or writes a file: the settings file and the
    // documents are named relative to the working folder.
    if (line.dataFolder) {
        // A file named on the command line is where the user stood.
        for (std::string* file : {&line.settingsFile, &line.historyFile})
            if (!file->empty())
                *file = std::filesystem::absolute(*file).string();
        const std::string error = qm37::enterDataFolder();
        if (!error.empty()) {
            std::fprintf(stderr, "qm37: %s\n", error.c_str());
            return 1;
        }
    }
    // With --data-folder, messages say where the settings file is rather
    // than ./QM37ini.txt.
    std::string settingsFile = line.settingsFile;
    if (settingsFile.empty())
        settingsFile = line.dataFolder
                           ? (qm37::dataFolder() / qm37::defaults::kSettingsFileName).string()
                           : qm37::settings::settingsFileName();
    if (line.mode == qm37::CommandLine::Mode::Headless) {
        QCoreApplication app(argc, argv);
        qm37::HeadlessOptions options;
        options.settingsFile = settingsFile;
        options.settingsFileNamed = !line.settingsFile.empty();
        options.verbose = line.verbose;
        options.historyFile = line.historyFile;
        qm37::HeadlessFace face(options);
        return face.run();
    }
    qm37::Application app(argc, argv);
    return qm37::runProgram(settingsFile);
}
