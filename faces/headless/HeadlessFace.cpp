// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/headless/HeadlessFace.h"

#include "core/platform/IniFile.h"
#include "core/settings/ControlSettings.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "engine/reading/HistoryFile.h"
#include "faces/FaceSet.h"
#include "faces/headless/LineWriter.h"
#include "faces/headless/TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace qm37
{

namespace
{

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

HeadlessFace::HeadlessFace(HeadlessOptions options, int out, int err, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    const auto clock = m_options.clock;
    m_out = std::make_unique<LineWriter>(out, kWaitingBytes, [clock](std::uint64_t dropped) {
        return utf8(HistoryFile::isoTime(clock()) +
                    QStringLiteral(" %1 lines dropped: standard output was not read in time\n")
                        .arg(dropped));
    });
    m_err = std::make_unique<LineWriter>(err, kWaitingBytes, [](std::uint64_t dropped) {
        return utf8(QStringLiteral("qm37: %1 lines dropped: standard error was not read in time\n")
                        .arg(dropped));
    });
    m_thermostat = new Thermostat({}, this);
    m_faces = new FaceSet(*m_thermostat, this);
    connect(m_thermostat, &Thermostat::outputSwitched, this, &HeadlessFace::outputSwitched);
    if (m_options.verbose)
        connect(m_thermostat, &Thermostat::logLine, this, &HeadlessFace::line);
    connect(m_thermostat, &Thermostat::errorOccurred, this, &HeadlessFace::thermostatError);
    connect(m_faces, &FaceSet::errorOccurred, this, &HeadlessFace::error);
    connect(m_thermostat, &Thermostat::readingFailed, this, &HeadlessFace::readingFailed);
    connect(m_thermostat, &Thermostat::readingsResumed, this, &HeadlessFace::readingsResumed);
    connect(m_faces, &FaceSet::logLine, this, &HeadlessFace::line);
    connect(m_faces, &FaceSet::stopped, this, &QCoreApplication::quit);
}

HeadlessFace::~HeadlessFace()
{
    // The other faces and the thermostat go first: nothing may write to the
    // writers once they are gone.
    delete m_faces;
    delete m_thermostat;
}

int HeadlessFace::run()
{
    int status = 1;
    if (!catchTerminationSignals()) {
        error("cannot catch SIGTERM, SIGINT and SIGHUP");
    } else if (!start()) {
        status = m_startFailure;
    } else {
        m_thermostat->setRepeating(true);
        // A signal that came during start-up is waiting here already, and
        // ends the loop as soon as it runs.
        std::unique_ptr<QSocketNotifier> terminate;
        if (const int fd = terminationSignalDescriptor(); fd >= 0) {
            terminate = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            connect(terminate.get(), &QSocketNotifier::activated, this, [this] {
                takeTerminationSignals();
                stop();
            });
        }
        QCoreApplication::exec();
        line(QStringLiteral("QM37 stopped"));
        status = 0;
    }
    // What still waits goes out, unless a reader that does not read holds it
    // up: then the end does not wait for it.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinalFlushMillis);
    for (LineWriter* writer : {m_out.get(), m_err.get()})
        writer->flush(std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   until - std::chrono::steady_clock::now())));
    return status;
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
    if (m_options.unicastOnly && !unicastAddressGiven(ini))
        return false;
    // The other faces first, so they see the start-up commands too.
    const FaceSet::StartUp faces = m_faces->start(ini);
    if (m_options.unicastOnly && !faces.settingsErrors.empty()) {
        // Nothing was sent yet; the faces that started end with this one.
        for (const std::string& problem : faces.settingsErrors)
            error(QString::fromStdString(problem));
        error(QString::fromStdString("--unicast-only: not started: the settings file " +
                                     m_options.settingsFile + " has a value that cannot be used"));
        m_startFailure = 2;
        return false;
    }
    line(QStringLiteral("QM37 started: reading %1 every %2 ms, settings %3")
             .arg(address)
             .arg(Thermostat::kRepeatIntervalMillis)
             .arg(QString::fromStdString(m_options.settingsFile)));
    const Thermostat::StartUp start = m_thermostat->startFromSettings(ini, m_options.historyFile);
    // Only the commands that went out: a state that was never sent is no
    // state of the unit's.
    for (const auto& [output, on] : start.commandsSent)
        line(QString(output == Output::Fan ? "Fan: %1" : "DTR: %1").arg(on ? "ON" : "OFF"));
    for (const auto* sets : {&start.settingsSet, &faces.settingsSet})
        for (const std::string& set : *sets)
            line("Setting " + QString::fromStdString(set));
    for (const auto* problems : {&start.settingsErrors, &faces.settingsErrors})
        for (const std::string& problem : *problems)
            error(QString::fromStdString(problem));
    if (!start.commandErrors.empty()) {
        // Both commands usually fail for one cause: it is told once.
        std::vector<std::string> told;
        for (const std::string& why : start.commandErrors) {
            if (std::find(told.begin(), told.end(), why) != told.end())
                continue;
            error(QString::fromStdString(told.empty() ? "cannot start: " + why : why));
            told.push_back(why);
        }
        return false;
    }
    m_started = true;
    return true;
}

bool HeadlessFace::unicastAddressGiven(const IniFile& ini)
{
    const settings::ControlSettings control =
        settings::readControlSettings(ini, settings::readStored(ini).onDifference);
    if (control.snmpAddress && !control.snmpAddressRefusal)
        return true;
    if (control.snmpAddressRefusal)
        error(QString::fromStdString(*control.snmpAddressRefusal));
    // A broadcast would switch the fan of every unit on the network, not
    // only this instance's.
    error(QString::fromStdString(
        "--unicast-only: not started: the settings file " + m_options.settingsFile +
        (control.snmpAddress ? " has no SnmpAddress= of one unit's"
                             : " has no SnmpAddress=: every command would be broadcast to "
                               "every unit")));
    m_startFailure = 2;
    return false;
}

void HeadlessFace::stop()
{
    // A reading that waits for the unit gives up at once.
    m_stopping = true;
    m_thermostat->setRepeating(false);
    m_thermostat->abort();
    // The event loop ends once they have (FaceSet::stopped).
    m_faces->stop();
}

std::int64_t HeadlessFace::now() const
{
    return m_options.clock();
}

void HeadlessFace::line(const QString& text)
{
    m_out->write(utf8(HistoryFile::isoTime(now()) + ' ' + text + '\n'));
}

void HeadlessFace::error(const QString& message)
{
    m_err->write(utf8("qm37: " + message + '\n'));
}

void HeadlessFace::outputSwitched(Output output, bool on)
{
    const auto known = m_outputs.find(output);
    const bool change = known == m_outputs.end() || known->second != on;
    m_outputs[output] = on;
    // Start-up writes its own lines, for the commands that went out.
    if (m_started && change)
        line(QString(output == Output::Fan ? "Fan: %1" : "DTR: %1").arg(on ? "ON" : "OFF"));
}

void HeadlessFace::readingFailed(const ReadingFailure& failure)
{
    m_quietFailure.reset();
    if (m_stopping) // a reading given up on purpose is no failure
        return;
    if (m_options.verbose) {
        line("Reading failed: " + failure.reason);
        return;
    }
    // An outage in a few lines: the first failure at once, then a line a
    // minute while they go on, with the reason when it has changed.
    const std::int64_t at = now();
    if (!m_outage) {
        m_outage = Outage{1, at, failure.reason};
        line("Reading failed: " + failure.reason);
        return;
    }
    ++m_outage->failed;
    if (at - m_outage->lastLineAt < kOutageLineMillis) {
        m_quietFailure = failure.reason;
        return;
    }
    QString text = QStringLiteral("Readings still failing: %1 in a row").arg(m_outage->failed);
    if (failure.reason != m_outage->reasonWritten)
        text += ", the latest: " + failure.reason;
    m_outage->reasonWritten = failure.reason;
    m_outage->lastLineAt = at;
    line(text);
}

void HeadlessFace::readingsResumed(const ReadingTaken& reading)
{
    m_outage.reset();
    line(QStringLiteral("Readings resumed: %1 and %2 deg F")
             .arg(static_cast<double>(reading.sensor1))
             .arg(static_cast<double>(reading.sensor2)));
}

void HeadlessFace::thermostatError(const QString& message)
{
    // A failed reading whose line was left out leaves out its error too
    // (a reading that is no number is both).
    if (std::exchange(m_quietFailure, std::nullopt) == message)
        return;
    error(message);
}

} // namespace qm37
