// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: which mode each line chooses, and what is
// refused.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

TEST(CommandLineTest, ChoosesTheModeAndItsOptions)
{
    using Mode = CommandLine::Mode;
    // Help and version win over the other options they stand beside, so "--headless --help"
    // expects Help. The --history row shows just that the option is accepted and leaves the other
    // fields alone; the file name it stores is checked at the end of the next test.
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        std::string settingsFile;
        bool verbose;
        // Defaulted to false, so that a row spells out a fifth value only when it expects the
        // folder to be used.
        bool dataFolder = false;
    } cases[] = {
        {{}, Mode::Window, "", false},
        {{"-platform", "offscreen"}, Mode::Window, "", false}, // the toolkit's own
        {{"--headless"}, Mode::Headless, "", false},
        {{"--headless", "--settings", "/etc/qm37.ini", "--verbose"},
         Mode::Headless,
         "/etc/qm37.ini",
         true},
        {{"--settings=a.ini", "--headless"}, Mode::Headless, "a.ini", false},
        {{"--headless", "--history", "h.csv"}, Mode::Headless, "", false},
        {{"--headless", "--help"}, Mode::Help, "", false},
        {{"-h"}, Mode::Help, "", false},
        {{"--version"}, Mode::Version, "", false},
        // The desktop menu's line, and the same folder for the service mode.
        {{"--data-folder"}, Mode::Window, "", false, true},
        {{"--data-folder", "-platform", "xcb"}, Mode::Window, "", false, true},
        {{"--headless", "--data-folder", "--settings", "s.ini"},
         Mode::Headless,
         "s.ini",
         false,
         true},
        {{"--data-folder", "--version"}, Mode::Version, "", false},
        {{"--headless", "--unicast-only", "--settings", "/etc/qm37/a.ini"},
         Mode::Headless,
         "/etc/qm37/a.ini",
         false},
    };
    for (const Case& c : cases) {
        // The arguments come without the program's name, so the empty row is a start with nothing
        // typed after it. The name is put in front below for the trace alone.
        const CommandLine line = parseCommandLine(c.arguments);
        std::string shown = "qm37";
        for (const std::string& argument : c.arguments)
            shown += " " + argument;
        SCOPED_TRACE(shown);
        // When a row is refused by mistake, the parser's own error is printed with the failure.
        EXPECT_EQ(line.mode, c.mode) << line.error;
        EXPECT_EQ(line.settingsFile, c.settingsFile);
        EXPECT_EQ(line.verbose, c.verbose);
        // For the modes that print and end, the folder flag is left unchecked: the row with
        // "--data-folder --version" keeps the default false, whatever the parser stored.
        if (line.mode == Mode::Window || line.mode == Mode::Headless) {
            EXPECT_EQ(line.dataFolder, c.dataFolder);
        }
        // Only where it is asked for: without it nothing changes.
        EXPECT_EQ(line.unicastOnly, std::find(c.arguments.begin(), c.arguments.end(),
                                              "--unicast-only") != c.arguments.end());
    }
}

TEST(CommandLineTest, RefusesWhatItDoesNotKnowAndSaysWhy)
{
    // The errors are compared as whole texts. An empty value counts as a missing one, so
    // "--settings=" and a trailing "--settings" expect the same message.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--headless", "--settings"}, "--settings needs a file name"},
        {{"--headless", "--settings="}, "--settings needs a file name"},
        {{"--verbose"}, "--settings, --history and --verbose go with --headless"},
        {{"--settings", "x.ini"}, "--settings, --history and --verbose go with --headless"},
        {{"--history=h.csv"}, "--settings, --history and --verbose go with --headless"},
        {{"--headless", "--history"}, "--history needs a file name"},
        {{"--data-folder=/tmp"}, "--data-folder takes no value"},
        {{"--data-folder", "--verbose"}, "--settings, --history and --verbose go with --headless"},
        {{"--unicast-only"}, "--unicast-only goes with --headless"},
        {{"--unicast-only=yes", "--headless"}, "unknown option --unicast-only=yes"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, CommandLine::Mode::Error);
        EXPECT_EQ(line.error, c.error);
    }
    EXPECT_NE(helpText().find("--headless"), std::string::npos);
    // The same argument that is refused alone in the table above is accepted once --headless
    // stands beside it, and the name is what follows the equals sign.
    EXPECT_EQ(parseCommandLine({"--headless", "--history=h.csv"}).historyFile, "h.csv");
    EXPECT_NE(helpText().find("--data-folder"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check: "qm37 " further along would give npos.
    EXPECT_EQ(versionText().rfind("qm37 ", 0), 0u);
}

} // namespace
} // namespace qm37
