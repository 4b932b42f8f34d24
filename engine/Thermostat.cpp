// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Thermostat.h"

#include "core/platform/ExceptionText.h"
#include "core/platform/IniFile.h"
#include "core/reading/HistoryFiles.h"
#include "engine/outputs/OutputSwitching.h"
#include "engine/reading/HistoryFile.h"
#include "engine/reading/ReadingCycle.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaMethod>
#include <QTimer>
#include <chrono>
#include <utility>

namespace qm37
{

namespace
{

// How often repeat mode looks whether readings have stopped.
constexpr int kIdleCheckMillis = 500;

// Works only inside a catch block, where std::current_exception() still holds the error being
// handled. The callers are the catch (...) handlers below, which turn a throw into errorOccurred.
QString currentErrorText()
{
    return QString::fromStdString(exceptionText(std::current_exception()));
}

} // namespace

char systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // The size test rejects a separator of several UTF-16 units and the 0x80 test one that is not
    // ASCII, so the cast to char loses nothing. A comma (0x2C) passes; U+066B, a single unit,
    // becomes a full stop.
    return (point.size() == 1 && point[0].unicode() < 0x80) ? static_cast<char>(point[0].unicode())
                                                            : '.';
}

// What the reading cycle tells, as the thermostat's own events.
class Thermostat::CycleReport final : public ReadingCycle::Report
{
  public:
    // Runs while the thermostat is still being constructed, so it may only bind the reference, not
    // call through it.
    explicit CycleReport(Thermostat& thermostat) : m_thermostat(thermostat) {}

    void started() override { emit m_thermostat.readingStarted(); }
    void line(const QString& line) override { emit m_thermostat.logLine(line); }
    void documentArriving() override { emit m_thermostat.documentArriving(); }
    void document(const QStringList& lines) override { emit m_thermostat.documentReceived(lines); }
    void value(int sensor, const QString& valueText) override
    {
        emit m_thermostat.valueRead(sensor, valueText);
    }
    void taken(const Reading& reading) override { m_thermostat.taken(reading); }
    void failed(const ReadingFailure& failure) override
    {
        // Set before the signal goes out, and cleared by the next taken(), which then emits
        // readingsResumed. A refused reading leaves it as it was.
        m_thermostat.m_failing = true;
        emit m_thermostat.readingFailed(failure);
    }
    void refused() override { emit m_thermostat.readingRefused(); }
    void error(const QString& message) override { emit m_thermostat.errorOccurred(message); }
    bool takesLines() const override
    {
        // The signal's meta-method is looked up once and kept, while the connection is tested at
        // each call, so a face that connects or disconnects later is noticed.
        static const QMetaMethod signal = QMetaMethod::fromSignal(&Thermostat::logLine);
        return m_thermostat.isSignalConnected(signal);
    }
    bool takesDocument() const override
    {
        static const QMetaMethod document = QMetaMethod::fromSignal(&Thermostat::documentReceived);
        static const QMetaMethod value = QMetaMethod::fromSignal(&Thermostat::valueRead);
        // Either listener is enough, because valueRead is served under this same answer as
        // documentReceived.
        return m_thermostat.isSignalConnected(document) || m_thermostat.isSignalConnected(value);
    }

  private:
    Thermostat& m_thermostat;
};

// Members are initialised in the header's declaration order, and m_cycle takes references to
// m_fan, m_report and m_outputs, so it must stay declared after them. The QObject children are
// deleted by the base destructor, after the unique_ptr members are gone, so their destructors must
// not use m_fan or m_report.
Thermostat::Thermostat(SnmpDestination to, QObject* parent)
    : QObject(parent), m_fan(std::make_unique<FanControl>()),
      m_report(std::make_unique<CycleReport>(*this)),
      m_outputs(new OutputSwitching(std::move(to), this)),
      m_cycle(new ReadingCycle(*m_outputs, *m_fan, *m_report, this)), m_repeat(new QTimer(this)),
      m_readSoon(new QTimer(this)), m_idleCheck(new QTimer(this)), m_unitSilence(new QTimer(this))
{
    // The fan's state is the last command asked for, whatever asked.
    connect(m_outputs, &OutputSwitching::switched, this,
            [this](Output output, bool on, SwitchCause cause) {
                // The new state is stored before outputSwitched goes out, so a slot that calls
                // outputOn() gets the state just announced.
                if (output == Output::Fan)
                    m_fan->commandSent(on);
                else
                    m_dtrOn = on;
                emit outputSwitched(output, on, cause);
            });
    connect(m_outputs, &OutputSwitching::failed, this, &Thermostat::commandFailed);
    m_repeat->setObjectName("Timer1");
    m_repeat->setInterval(kRepeatIntervalMillis);
    connect(m_repeat, &QTimer::timeout, this, &Thermostat::tick);
    m_readSoon->setSingleShot(true);
    // A zero interval fires on the next pass of the event loop. Starting it again while it is
    // pending still gives one reading, as it is a single-shot timer.
    m_readSoon->setInterval(0);
    connect(m_readSoon, &QTimer::timeout, this, &Thermostat::readOnce);
    m_idleCheck->setInterval(kIdleCheckMillis);
    connect(m_idleCheck, &QTimer::timeout, this, &Thermostat::checkReadingsStopped);
    m_unitSilence->setSingleShot(true);
    // Set going at a reading and left to run: when it fires it looks how long
    // ago the last reading was, so a reading costs no timer of its own.
    connect(m_unitSilence, &QTimer::timeout, this, [this] {
        const auto limit = std::chrono::milliseconds(m_fan->options().readingsStopAfter);
        // With a limit of 60000 ms and the last reading 6000 ms ago, 54000 ms are left and the
        // timer is set for just that. At zero or below, the unit goes offline and the timer stays
        // stopped until the next reading.
        const qint64 left = limit.count() - m_sinceReading.elapsed();
        if (left > 0)
            m_unitSilence->start(std::chrono::milliseconds(left));
        else
            setUnitOnline(false);
    });
    m_cycle->setDecimalSeparator(systemDecimalSeparator());
}

// Defined here because CycleReport and HistoryFile are incomplete types in the header, and
// unique_ptr needs the complete type to delete them.
Thermostat::~Thermostat() = default;

Thermostat::StartUp Thermostat::startFromSettings(const IniFile& ini,
                                                  const std::string& historyFile)
{
    StartUp result;
    result.stored = settings::readStored(ini);
    const std::string community = settings::readCommunity(ini);
    // The optional control settings come first: the start-up commands
    // follow them (SnmpAddress). A switch-off difference is checked against
    // the stored switch-on difference.
    const settings::ControlSettings control =
        settings::readControlSettings(ini, result.stored.onDifference);
    // No document is stored under the name of a file of QM37's own.
    std::vector<std::string> ownFiles{ini.fileName()};
    // A file name given by the caller wins over the setting. An empty result means no history
    // file, and then only the settings file's name is reserved.
    const std::string history =
        historyFile.empty() ? control.historyFile.value_or("") : historyFile;
    if (!history.empty())
        ownFiles.push_back(history);
    m_cycle->setReservedFiles(ownFiles, history);
    configure(control);
    result.settingsErrors = control.errors;
    result.settingsSet = control.set;
    // Must follow the copy of control.set, because it rewrites the HistoryFile line inside
    // result.settingsSet.
    startHistory(control.historyFile, historyFile, control.historyDays, result.settingsSet);

    // Set before the loop below, so that the start-up commands already carry the stored community.
    m_outputs->setCommunity(community);
    for (const auto& [output, on] : {std::pair{Output::Fan, false}, std::pair{Output::Dtr, true}}) {
        try {
            m_outputs->switchOutput(output, on, SwitchCause::StartUp);
            result.commandsSent.emplace_back(output, on);
        } catch (...) {
            // A refusal of every command (an SnmpAddress that cannot be
            // used) is told once, not once per command.
            std::string error = exceptionText(std::current_exception());
            // Comparing with the last entry is enough for two commands: the same text twice is
            // kept once, two different texts are both kept in order.
            if (result.commandErrors.empty() || result.commandErrors.back() != error)
                result.commandErrors.push_back(std::move(error));
        }
    }
    setOnDifference(result.stored.onDifference);
    setUnitAddress(QString::fromStdString(result.stored.ipAddress),
                   QString::fromStdString(result.stored.port));
    return result;
}

void Thermostat::configure(const settings::ControlSettings& control)
{
    m_fan->setOptions(control.fan);
    // Without an SnmpAddress the destination given to the constructor stays. With one that has a
    // refusal text, commands are refused with that text instead of going to the earlier
    // destination.
    if (control.snmpAddress) {
        if (control.snmpAddressRefusal)
            m_outputs->refuseCommands(*control.snmpAddressRefusal);
        else
            m_outputs->setDestination(SnmpDestination{*control.snmpAddress});
    }
}

void Thermostat::startHistory(const std::optional<std::string>& setting, const std::string& given,
                              std::optional<int> keepDays, std::vector<std::string>& settingsSet)
{
    // The conditional yields a temporary string, because value_or returns by value; binding it to
    // a const reference keeps it alive to the end of the function.
    const std::string& name = given.empty() ? setting.value_or("") : given;
    const bool recording = !name.empty() && recordTo(QString::fromStdString(name), keepDays);
    if (!setting)
        return;
    // The line for the setting says which file is written, if any.
    std::string line = "HistoryFile=" + *setting;
    // With a.csv in the setting and b.csv given, the line reads "HistoryFile=a.csv not used: b.csv
    // in force". If b.csv cannot be opened, it ends with "no history file is written" instead.
    if (!recording)
        line += " not used: no history file is written";
    else if (!given.empty())
        line += " not used: " + given + " in force";
    for (std::string& set : settingsSet)
        if (set.rfind("HistoryFile=", 0) == 0)
            set = line;
}

void Thermostat::setUnitAddress(const QString& address, const QString& portText)
{
    m_address = address;
    m_portText = portText;
}

void Thermostat::readOnce()
{
    m_cycle->run(m_address, m_portText);
}

void Thermostat::tick()
{
    // The reading runs from the event loop, after this tick's handler has
    // returned: Qt holds back a timer's next tick while the handler of its
    // previous one runs, so a reading that waited in here would swallow
    // every tick of its wait, and an error box it opened would stop repeat
    // mode until closed.
    // A timer of no interval rather than a queued call: it needs no wake-up
    // of the event loop.
    m_readSoon->start();
}

void Thermostat::setRepeating(bool on)
{
    // Asking for the state already in force does nothing, so the timer's phase is kept and no
    // signal is sent. After a real switch-on the first tick comes one full interval later.
    if (on == repeating())
        return;
    if (on)
        m_repeat->start();
    else
        m_repeat->stop();
    m_fan->setRepeating(on);
    // The option is looked at here only, at switch-on. With Keep there is no safe state to go to,
    // so the check need not run.
    if (on && m_fan->options().whenReadingsStop != WhenReadingsStop::Keep)
        m_idleCheck->start();
    else
        m_idleCheck->stop();
    emit repeatingChanged(on);
}

bool Thermostat::repeating() const
{
    return m_repeat->isActive();
}

void Thermostat::switchOutput(Output output, bool on)
{
    try {
        m_outputs->switchOutput(output, on, SwitchCause::Request);
    } catch (...) {
        emit errorOccurred(currentErrorText());
    }
}

void Thermostat::setOnDifference(std::uint8_t difference)
{
    // An unchanged value ends here, so a face that sets its own control on onDifferenceChanged and
    // calls back with the same number does not start a loop.
    if (difference == m_cycle->onDifference())
        return;
    m_cycle->setOnDifference(difference);
    emit onDifferenceChanged(difference);
}

std::uint8_t Thermostat::onDifference() const
{
    return m_cycle->onDifference();
}

std::optional<std::uint8_t> Thermostat::offDifference() const
{
    if (!m_fan->bandInForce(onDifference()))
        return std::nullopt;
    return m_fan->options().offDifference;
}

void Thermostat::setFanMode(FanMode mode, const QString& requester)
{
    const bool changed = mode != m_fan->mode();
    // Passed on even when the mode is unchanged, so that a new requester's name is taken. The
    // signal depends on the mode alone.
    m_fan->setMode(mode, requester.toStdString());
    if (changed)
        emit fanModeChanged(mode);
    // Going back to auto sends no command; the fan stays as it is until a reading decides.
    if (mode == FanMode::Auto)
        return;
    try {
        // Sent even when the mode was already this one. A failure is reported, but the mode stays
        // set.
        m_outputs->switchOutput(Output::Fan, mode == FanMode::On, SwitchCause::HeldByMode);
    } catch (...) {
        emit errorOccurred(currentErrorText());
    }
}

FanMode Thermostat::fanMode() const
{
    return m_fan->mode();
}

std::optional<bool> Thermostat::outputOn(Output output) const
{
    return output == Output::Fan ? m_fan->state() : m_dtrOn;
}

void Thermostat::setUnitOnline(bool online)
{
    if (online == m_unitOnline)
        return;
    m_unitOnline = online;
    emit unitOnlineChanged(online);
}

void Thermostat::setDecimalSeparator(char separator)
{
    m_cycle->setDecimalSeparator(separator);
}

void Thermostat::abort()
{
    m_cycle->abort();
}

bool Thermostat::readingInProgress() const
{
    return m_cycle->inProgress();
}

QString Thermostat::documentFileName() const
{
    return m_cycle->documentFileName();
}

float Thermostat::sensor1() const
{
    return m_cycle->stage().temp1();
}

float Thermostat::sensor2() const
{
    return m_cycle->stage().temp2();
}

std::int32_t Thermostat::lineIndex() const
{
    return m_cycle->stage().lineIndex();
}

std::string Thermostat::community() const
{
    return m_outputs->community();
}

void Thermostat::checkReadingsStopped()
{
    // An empty answer means there is nothing to do at this check; otherwise it carries the fan
    // state to command and the note that explains it.
    const auto safe = m_fan->whenIdle();
    if (!safe)
        return;
    const QString note = QString::fromStdString(safe->note);
    emit logLine(note);
    emit safeStateEntered(safe->on, note);
    try {
        m_outputs->switchOutput(Output::Fan, safe->on, SwitchCause::SafeState);
    } catch (...) {
        emit errorOccurred(currentErrorText());
    }
}

void Thermostat::taken(const Reading& reading)
{
    ReadingTaken event;
    event.sensor1 = reading.sensor1;
    event.sensor2 = reading.sensor2;
    // Both floats are widened before the subtraction, so the difference itself is worked out in
    // double precision.
    event.difference = static_cast<double>(reading.sensor1) - static_cast<double>(reading.sensor2);
    event.onDifference = reading.onDifference;
    // Judged with the switch-on difference stored in the reading, not the one set now, so the
    // event's values belong together.
    if (m_fan->bandInForce(reading.onDifference))
        event.offDifference = m_fan->options().offDifference;
    event.fanOn = reading.fanOn;
    event.msecs = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    // Restarted before the silence timer is looked at, since that timer's handler measures from
    // here.
    m_sinceReading.start();
    if (!m_unitSilence->isActive())
        m_unitSilence->start(std::chrono::milliseconds(m_fan->options().readingsStopAfter));
    setUnitOnline(true);
    emit readingTaken(event);
    // The flag is cleared before the signal is emitted, so several failures in a row lead to one
    // readingsResumed.
    if (std::exchange(m_failing, false))
        emit readingsResumed(event);
    // Comes last: slots of readingTaken run before the history holds this reading, and
    // historyChanged tells when it does.
    record(event);
}

bool Thermostat::recordTo(const QString& fileName, std::optional<int> keepDays)
{
    auto file = std::make_unique<HistoryFile>();
    if (!file->open(fileName, keepDays)) {
        // Opening happens on a local object, and a failure also drops any file recorded to before,
        // so no reading goes to the earlier file afterwards.
        m_historyFile.reset();
        emit errorOccurred(file->error());
        return false;
    }
    m_historyFile = std::move(file);
    m_historyName = fileName.toStdString();
    return true;
}

void Thermostat::setClock(std::function<std::int64_t()> now)
{
    m_clock = std::move(now);
}

void Thermostat::loadHistory()
{
    if (m_historyName.empty())
        return;
    // Taken once, so that the start and the end of the 24-hour window come from the same moment.
    const std::int64_t now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    const HistoryLoad load = loadHistorySince(m_historyName, now - History::kKeptMillis, now);
    for (const HistoryPoint& point : load.points)
        m_history.add(point);
    QStringList files;
    for (const std::string& file : load.files)
        files << QString::fromStdString(file);
    QString line =
        QStringLiteral("History: %1 readings of the last 24 hours loaded").arg(load.points.size());
    if (!files.isEmpty())
        line += " from " + files.join(", ");
    if (load.unreadable > 0)
        line +=
            QStringLiteral("; %1 lines could not be read and were skipped").arg(load.unreadable);
    emit logLine(line);
    // One signal for the whole load, after the points are in, rather than one for each point.
    if (!load.points.empty())
        emit historyChanged();
}

void Thermostat::record(const ReadingTaken& reading)
{
    HistoryPoint point;
    point.msecs = reading.msecs;
    point.sensor1 = reading.sensor1;
    point.sensor2 = reading.sensor2;
    point.onDifference = reading.onDifference;
    // Stays 0 when no switch-off difference is set. One that is set but not in force is still
    // stored, so bandInForce must be read along with it.
    point.offDifference = m_fan->options().offDifference.value_or(0);
    point.bandInForce = reading.offDifference.has_value();
    point.fanOn = reading.fanOn;
    m_history.add(point);
    if (m_historyFile) {
        const bool written = m_historyFile->append(point);
        // The notes are collected before a failed write is handled, because the reset below
        // destroys the object that holds them.
        for (const QString& note : m_historyFile->takeNotes())
            emit logLine(note);
        if (!written) {
            // Copied out before the reset for the same reason. Later readings then skip the file
            // but still enter the history in memory.
            const QString error = m_historyFile->error();
            m_historyFile.reset();
            emit errorOccurred(error);
        }
    }
    emit historyChanged();
}

} // namespace qm37
