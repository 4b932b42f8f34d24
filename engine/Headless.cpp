// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Headless.h"

#include "core/platform/ExceptionText.h"
#include "core/platform/IniFile.h"
#include "core/settings/Defaults.h"
#include "engine/Thermostat.h"
#include "engine/reading/HistoryFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <csignal>
#include <map>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

// Lines on a stream, each with the local time and its offset in front.
class EventLog
{
  public:
    explicit EventLog(std::FILE* stream) : m_stream(stream) {}

    void line(const QString& text)
    {
        const QString now = HistoryFile::isoTime(QDateTime::currentMSecsSinceEpoch());
        std::fprintf(m_stream, "%s %s\n", qPrintable(now), text.toUtf8().constData());
        // A stream to a pipe or a file is usually buffered in blocks, so without the flush a line
        // could appear long after its event.
        std::fflush(m_stream);
    }

  private:
    std::FILE* m_stream;
};

#ifndef _WIN32
// SIGTERM and SIGINT, turned into a readable pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside stdio or Qt, so the handler does no
// more than write one byte, which POSIX allows there. The real work is done by the socket notifier
// in runHeadless.
extern "C" void onTerminate(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

bool catchTermination()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    // Keeps both ends of the pipe from being inherited by a program this process might execute.
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The empty braces zero the fields that are not set below.
    struct sigaction action {
    };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}
#endif

} // namespace

int runHeadless(const HeadlessOptions& options, std::FILE* out, std::FILE* err)
{
    EventLog events(out);
    auto error = [err](const std::string& message) {
        std::fprintf(err, "qm37: %s\n", message.c_str());
        std::fflush(err);
    };

    Thermostat thermostat;

    // Each output's state, so that only changes make a line.
    std::map<Output, bool> outputs;
    bool started = false;
    QObject::connect(
        &thermostat, &Thermostat::outputSwitched, [&](Output output, bool on, SwitchCause) {
            // Until started is true each switch makes a line, so both start-up commands are shown.
            // Their states are remembered: after "Fan: OFF" at the start, another OFF prints
            // nothing and the next ON does.
            const auto known = outputs.find(output);
            if (started && known != outputs.end() && known->second == on)
                return;
            outputs[output] = on;
            events.line(
                QString(output == Output::Fan ? "Fan: %1" : "DTR: %1").arg(on ? "ON" : "OFF"));
        });
    if (options.verbose)
        QObject::connect(&thermostat, &Thermostat::logLine,
                         [&](const QString& line) { events.line(line); });

    // Connected before startFromSettings, which can already report an error, such as a history
    // file that does not open.
    QObject::connect(&thermostat, &Thermostat::errorOccurred,
                     [&](const QString& message) { error(message.toStdString()); });

    const IniFile ini(options.settingsFile);
    const QString address = QString::fromStdString(settings::readStored(ini).ipAddress);
    // Checked before startFromSettings because that call sends commands; without an address the
    // program ends with no output switched.
    if (address.isEmpty() || address == QLatin1String(defaults::kAddressPlaceholder)) {
        error("no unit address: set IPAddress= in the [Settings] section of " +
              options.settingsFile);
        return 1;
    }
    events.line(QStringLiteral("QM37 started: reading %1 every %2 ms, settings %3")
                    .arg(address)
                    .arg(Thermostat::kRepeatIntervalMillis)
                    .arg(QString::fromStdString(options.settingsFile)));
    const Thermostat::StartUp start = thermostat.startFromSettings(ini, options.historyFile);
    for (const std::string& set : start.settingsSet)
        events.line("Setting " + QString::fromStdString(set));
    // One failed command is enough to end the start. The other command may have been sent already,
    // and it is not taken back here.
    if (!start.commandErrors.empty()) {
        error("cannot start: " + start.commandErrors.front());
        for (std::size_t i = 1; i < start.commandErrors.size(); ++i)
            error(start.commandErrors[i]);
        return 1;
    }
    for (const std::string& problem : start.settingsErrors)
        error(problem);
    started = true;

    // Failed readings and the recovery after them make one line each.
    bool stopping = false;
    QObject::connect(&thermostat, &Thermostat::readingFailed, [&](const ReadingFailure& failure) {
        if (!stopping) // a reading given up on purpose is no failure
            events.line("Reading failed: " + failure.reason);
    });
    // The thermostat emits this only for the first reading after a failure, so ordinary readings
    // add no line of their own.
    QObject::connect(&thermostat, &Thermostat::readingsResumed, [&](const ReadingTaken& reading) {
        events.line(QStringLiteral("Readings resumed: %1 and %2 deg F")
                        .arg(static_cast<double>(reading.sensor1))
                        .arg(static_cast<double>(reading.sensor2)));
    });
    // The timer needs the event loop, so no reading starts before exec() below, and the signal
    // handling is set up by then.
    thermostat.setRepeating(true);

#ifndef _WIN32
    if (!catchTermination()) {
        error("cannot catch SIGTERM and SIGINT");
        return 1;
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    // This runs in the event loop, not in the signal handler, so Qt calls are allowed. The order
    // matters: stopping silences the failure that abort may cause, and repeat mode ends first so
    // that the timer asks for no further reading.
    QObject::connect(&terminate, &QSocketNotifier::activated, [&] {
        // A reading that waits for the unit gives up at once.
        stopping = true;
        thermostat.setRepeating(false);
        thermostat.abort();
        QCoreApplication::quit();
    });
#endif
    QCoreApplication::exec();
    events.line(QStringLiteral("QM37 stopped"));
    return 0;
}

} // namespace qm37
