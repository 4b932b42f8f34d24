// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

namespace qm37
{

namespace
{

// The options that take a file name, as "--option FILE" or "--option=FILE".
const char* fileOption(const std::string& argument)
{
    // rfind with position 0 can match only at the start, so it is a prefix test:
    // "--settings=a.txt" matches, while "--settingsx" matches neither form and ends up as an
    // unknown option.
    for (const char* option : {"--settings", "--history"}) {
        const std::string name(option);
        if (argument == name || argument.rfind(name + "=", 0) == 0)
            return option;
    }
    // Null tells the caller to go on to its next test.
    return nullptr;
}

} // namespace

// Goes through the arguments once, left to right, then checks which options may stand together.
// Help, version or a fault ends the walk at once, so "--help --bogus" gives the help while
// "--bogus --help" is an error. A file option given twice keeps the last name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool headless = false;
    // Returns a copy of the result marked as an error. Fields filled in before the fault keep
    // their values, so the mode has to be looked at before the others.
    auto fail = [&line](std::string why) {
        line.mode = CommandLine::Mode::Error;
        line.error = std::move(why);
        return line;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.mode = CommandLine::Mode::Help;
            return line;
        }
        if (argument == "--version") {
            line.mode = CommandLine::Mode::Version;
            return line;
        }
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--unicast-only") {
            line.unicastOnly = true;
        } else if (argument == "--verbose") {
            line.verbose = true;
        } else if (argument == "--data-folder") {
            line.dataFolder = true;
        } else if (argument.rfind("--data-folder=", 0) == 0) {
            // Tested apart from the exact spelling above, or "--data-folder=x" would be reported
            // as an unknown option.
            return fail("--data-folder takes no value");
        } else if (const char* option = fileOption(argument)) {
            // A reference, so both spellings below store straight into the field the option
            // belongs to.
            std::string& file =
                std::string(option) == "--settings" ? line.settingsFile : line.historyFile;
            if (argument == option) {
                // Keeps the step to the next argument inside the list. That argument is taken as
                // the name whatever it looks like: "--settings --verbose" names a file
                // "--verbose".
                if (i + 1 == arguments.size())
                    return fail(std::string(option) + " needs a file name");
                file = arguments[++i];
            } else {
                // Skips the option and its "=": for "--history=a.csv" that is 9 + 1 = 10
                // characters, which leaves "a.csv".
                file = argument.substr(std::string(option).size() + 1);
            }
            // Catches both "--settings=" and an empty argument after the option. An empty name
            // stored here would read as the option not given.
            if (file.empty())
                return fail(std::string(option) + " needs a file name");
        } else if (argument.rfind("--", 0) == 0) {
            // Only arguments that begin with two dashes are refused; "--" alone is one of them.
            return fail("unknown option " + argument);
        }
        // Anything else belongs to the window toolkit (-platform xcb, ...).
    }
    // Checked after the loop, so the order does not matter: "--verbose --headless" is as good as
    // "--headless --verbose".
    if (!headless && (line.verbose || !line.settingsFile.empty() || !line.historyFile.empty()))
        return fail("--settings, --history and --verbose go with --headless");
    if (!headless && line.unicastOnly)
        return fail("--unicast-only goes with --headless");
    // The data folder option has no check above because it goes with both modes.
    line.mode = headless ? CommandLine::Mode::Headless : CommandLine::Mode::Window;
    return line;
}

std::string helpText()
{
    // The period, file names and exit statuses are plain text here, so a change to one of them in
    // the program has to be made in this text by hand.
    return "Usage: qm37 [--data-folder]\n"
           "       qm37 --headless [--data-folder] [--settings FILE] [--history FILE]\n"
           "                       [--verbose] [--unicast-only]\n"
           "       qm37 --help | --version\n"
           "\n"
           "QM37 makes a networked sensor-and-output unit a differential thermostat: it\n"
           "reads the unit's two temperatures over HTTP and switches the unit's fan with\n"
           "SNMP commands. Without options it opens its window; the settings file is\n"
           "QM37ini.txt in the folder it is started from.\n"
           "\n"
           "Options:\n"
           "  --headless       Run without a window, as a service: take a reading every\n"
           "                   900 ms and switch the fan, writing one line per event\n"
           "                   (start-up, an output switched, a reading failed, readings\n"
           "                   resumed) with its time on standard output; errors go to\n"
           "                   standard error. SIGTERM, SIGINT or SIGHUP end it (status\n"
           "                   0); a start-up it cannot complete ends it with status 1.\n"
           "  --settings FILE  With --headless: read this settings file instead of\n"
           "                   ./QM37ini.txt. It is never written.\n"
           "  --history FILE   With --headless: append each reading to this CSV file\n"
           "                   (time, sensor 1, sensor 2, difference, fan), instead of\n"
           "                   the HistoryFile setting.\n"
           "  --verbose        With --headless: every activity-log line too.\n"
           "  --unicast-only   With --headless, for one of several units: end start-up\n"
           "                   with status 2 when the settings file has no SnmpAddress\n"
           "                   (a broadcast would switch every unit's fan) or one that\n"
           "                   is not one unit's, or an Mqtt... or MetricsAddress value\n"
           "                   that cannot be used. The qm37@ service runs it so.\n"
           "  --data-folder    Work in $XDG_DATA_HOME/qm37 (~/.local/share/qm37), made\n"
           "                   if missing, instead of the folder QM37 is started from:\n"
           "                   the settings file and the stored documents are kept\n"
           "                   there. The desktop menu starts QM37 this way.\n"
           "  -h, --help       Show this text.\n"
           "  --version        Show the version.\n";
}

std::string versionText()
{
    // The pieces are joined at compile time, so QM37_VERSION has to be a string literal.
    return "qm37 " QM37_VERSION "\n";
}

} // namespace qm37
