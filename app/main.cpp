// SPDX-License-Identifier: GPL-3.0-or-later
// QM37: a differential thermostat for a networked sensor-and-output unit.
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/Program.h"
#include "app/toolkit/Application.h"
#include "core/platform/FolderLock.h"
#include "core/platform/ProcessSetup.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"
#include "faces/headless/HeadlessFace.h"
#include "faces/headless/TerminationSignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Before anything opens a file or writes a line: a file opened now must
    // not take the number of a standard stream the process was started
    // without, and a reader that has gone must not end the process.
    qm37::openClosedStandardStreams();
    qm37::ignoreBrokenPipes();

    qm37::CommandLine line =
        qm37::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // On Windows: where --help, --version, an error on the command line and
    // --headless write when started from a command prompt.
    qm37::useParentConsole(line.mode != qm37::CommandLine::Mode::Window);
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
    const bool headless = line.mode == qm37::CommandLine::Mode::Headless;
    // A signal during start-up then ends the service as one later does.
    if (headless && !qm37::catchTerminationSignals()) {
        std::fprintf(stderr, "qm37: cannot catch SIGTERM, SIGINT and SIGHUP\n");
        return 1;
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
    if (headless) {
        // One QM37 per folder, before the settings are read or a command
        // sent. The window takes its lock in runProgram(), to say so in a
        // box.
        qm37::FolderLock lock;
        if (const std::string refused = qm37::lockWorkingFolder(lock); !refused.empty()) {
            std::fprintf(stderr, "qm37: %s\n", refused.c_str());
            return 1;
        }
        // Qt's own event loop rather than GLib's, in this thread and the
        // ones Qt starts later (the MQTT client's): with nothing of GLib's to
        // serve, GLib's loop only adds work to every wake-up, and a wake-up
        // of its own each time a socket is watched for more or less.
        qputenv("QT_NO_GLIB", "1");
        QCoreApplication app(argc, argv);
        qm37::HeadlessOptions options;
        options.settingsFile = settingsFile;
        options.settingsFileNamed = !line.settingsFile.empty();
        options.verbose = line.verbose;
        options.unicastOnly = line.unicastOnly;
        options.historyFile = line.historyFile;
        const int status = qm37::HeadlessFace(options).run();
        // Its own objects are gone and its lines are out. Destroying the
        // application would wait for a lookup of the unit's name that is
        // still in progress on Qt's lookup thread: with a DNS server that
        // does not answer, some ten seconds after "QM37 stopped".
        qm37::endProcessNow(status);
    }
    qm37::Application app(argc, argv);
    return qm37::runProgram(settingsFile);
}
