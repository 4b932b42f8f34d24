// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/headless/HeadlessFace.h"

#include "core/platform/IniFile.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "engine/reading/HistoryFile.h"
#include "faces/FaceSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <csignal>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

#ifndef _WIN32
// SIGTERM and SIGINT, turned into a readable pipe the event loop watches.
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminate(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

bool catchTermination()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    struct sigaction action {
    };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}
#endif

} // namespace

HeadlessFace::HeadlessFace(HeadlessOptions options, std::FILE* out, std::FILE* err, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_out(out), m_err(err),
      m_thermostat(new Thermostat({}, this)), m_faces(new FaceSet(*m_thermostat, this))
{
    connect(m_thermostat, &Thermostat::outputSwitched, this, &HeadlessFace::outputSwitched);
    if (m_options.verbose)
        connect(m_thermostat, &Thermostat::logLine, this, &HeadlessFace::line);
    connect(m_thermostat, &Thermostat::errorOccurred, this, &HeadlessFace::error);
    connect(m_faces, &FaceSet::errorOccurred, this, &HeadlessFace::error);
    connect(m_thermostat, &Thermostat::readingFailed, this, &HeadlessFace::readingFailed);
    connect(m_thermostat, &Thermostat::readingsResumed, this, &HeadlessFace::readingsResumed);
}

HeadlessFace::~HeadlessFace() = default;

int HeadlessFace::run()
{
    if (!start())
        return 1;
    m_thermostat->setRepeating(true);
#ifndef _WIN32
    if (!catchTermination()) {
        error("cannot catch SIGTERM and SIGINT");
        return 1;
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    connect(&terminate, &QSocketNotifier::activated, this, &HeadlessFace::stop);
#endif
    QCoreApplication::exec();
    line(QStringLiteral("QM37 stopped"));
    return 0;
}

bool HeadlessFace::start()
{
    const IniFile ini(m_options.settingsFile);
    // Said as it is, not as a missing address: a folder, a FIFO, a device
    // or a file too large reads as no settings at all.
    if (const std::string problem = settings::settingsFileProblem(ini, m_options.settingsFileNamed);
        !problem.empty()) {
        error(QString::fromStdString(problem));
        return false;
    }
    const QString address = QString::fromStdString(settings::readStored(ini).ipAddress);
    if (address.isEmpty() || address == QLatin1String(defaults::kAddressPlaceholder)) {
        error(
            QString::fromStdString("no unit address: set IPAddress= in the [Settings] section of " +
                                   m_options.settingsFile));
        return false;
    }
    line(QStringLiteral("QM37 started: reading %1 every %2 ms, settings %3")
             .arg(address)
             .arg(Thermostat::kRepeatIntervalMillis)
             .arg(QString::fromStdString(m_options.settingsFile)));
    // The other faces first, so they see the start-up commands too.
    const FaceSet::StartUp faces = m_faces->start(ini);
    const Thermostat::StartUp start = m_thermostat->startFromSettings(ini, m_options.historyFile);
    for (const auto* sets : {&start.settingsSet, &faces.settingsSet})
        for (const std::string& set : *sets)
            line("Setting " + QString::fromStdString(set));
    if (!start.commandErrors.empty()) {
        error("cannot start: " + QString::fromStdString(start.commandErrors.front()));
        for (std::size_t i = 1; i < start.commandErrors.size(); ++i)
            error(QString::fromStdString(start.commandErrors[i]));
        return false;
    }
    for (const auto* problems : {&start.settingsErrors, &faces.settingsErrors})
        for (const std::string& problem : *problems)
            error(QString::fromStdString(problem));
    m_started = true;
    return true;
}

void HeadlessFace::stop()
{
    // A reading that waits for the unit gives up at once.
    m_stopping = true;
    m_thermostat->setRepeating(false);
    m_thermostat->abort();
    m_faces->stop();
    QCoreApplication::quit();
}

void HeadlessFace::line(const QString& text)
{
    const QString now = HistoryFile::isoTime(QDateTime::currentMSecsSinceEpoch());
    std::fprintf(m_out, "%s %s\n", qPrintable(now), text.toUtf8().constData());
    std::fflush(m_out);
}

void HeadlessFace::error(const QString& message)
{
    std::fprintf(m_err, "qm37: %s\n", message.toUtf8().constData());
    std::fflush(m_err);
}

void HeadlessFace::outputSwitched(Output output, bool on)
{
    const auto known = m_outputs.find(output);
    if (m_started && known != m_outputs.end() && known->second == on)
        return;
    m_outputs[output] = on;
    line(QString(output == Output::Fan ? "Fan: %1" : "DTR: %1").arg(on ? "ON" : "OFF"));
}

void HeadlessFace::readingFailed(const ReadingFailure& failure)
{
    if (!m_stopping) // a reading given up on purpose is no failure
        line("Reading failed: " + failure.reason);
}

void HeadlessFace::readingsResumed(const ReadingTaken& reading)
{
    line(QStringLiteral("Readings resumed: %1 and %2 deg F")
             .arg(static_cast<double>(reading.sensor1))
             .arg(static_cast<double>(reading.sensor2)));
}

} // namespace qm37
