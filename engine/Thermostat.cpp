// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Thermostat.h"

#include "core/platform/ExceptionText.h"
#include "engine/reading/HistoryFile.h"

#include <QDateTime>
#include <QTimer>

namespace qm37
{

// How often repeat mode looks whether readings have stopped.
constexpr int kIdleCheckMillis = 500;

Thermostat::Thermostat(SnmpDestination to, QObject* parent)
    : QObject(parent), m_fan(std::make_unique<FanControl>()),
      m_outputs(new OutputSwitching(std::move(to), this)),
      m_cycle(new ReadingCycle(*m_outputs, *m_fan, this)), m_idleCheck(new QTimer(this))
{
    // The fan's state is the last command asked for, whatever asked.
    connect(m_outputs, &OutputSwitching::outputRequested, this, [this](Output output, bool on) {
        if (output == Output::Fan)
            m_fan->commandSent(on);
    });
    connect(m_cycle, &ReadingCycle::readingTaken, this, &Thermostat::record);
    m_idleCheck->setInterval(kIdleCheckMillis);
    connect(m_idleCheck, &QTimer::timeout, this, &Thermostat::checkReadingsStopped);
}

Thermostat::~Thermostat() = default;

void Thermostat::configure(const settings::ControlSettings& control)
{
    m_fan->setOptions(control.fan);
    if (control.historyFile)
        recordTo(QString::fromStdString(*control.historyFile));
    if (control.snmpAddress) {
        if (control.snmpAddressValid)
            m_outputs->setDestination(SnmpDestination{*control.snmpAddress});
        else
            m_outputs->refuseCommands(settings::invalidSnmpAddressMessage(*control.snmpAddress));
    }
}

Thermostat::StartUp
Thermostat::startFromSettings(const IniFile& ini,
                              const std::function<void(const std::string&)>& alsoFailed,
                              const std::string& historyFile)
{
    StartUp result;
    result.stored = settings::readStored(ini);
    const std::string community = settings::readCommunity(ini);
    // The optional control settings come first: the start-up commands
    // follow them (SnmpAddress). A switch-off difference is checked against
    // the stored switch-on difference.
    settings::ControlSettings control =
        settings::readControlSettings(ini, result.stored.onDifference);
    if (!historyFile.empty())
        control.historyFile = historyFile;
    configure(control);
    result.settingsErrors = control.errors;
    result.settingsSet = control.set;
    result.commandError = startUp(community, alsoFailed);
    m_cycle->setOnDifference(result.stored.onDifference);
    return result;
}

void Thermostat::recordTo(const QString& fileName)
{
    auto file = std::make_unique<HistoryFile>();
    if (!file->open(fileName)) {
        m_historyFile.reset();
        emit errorOccurred(file->error());
        return;
    }
    m_historyFile = std::move(file);
}

void Thermostat::record(const Reading& reading)
{
    HistoryPoint point;
    point.msecs = QDateTime::currentMSecsSinceEpoch();
    point.sensor1 = reading.sensor1;
    point.sensor2 = reading.sensor2;
    point.onDifference = reading.onDifference;
    const auto& off = m_fan->options().offDifference;
    point.offDifference = off.value_or(0);
    point.bandInForce = m_fan->bandInForce(reading.onDifference);
    point.fanOn = reading.fanOn;
    m_history.add(point);
    if (m_historyFile && !m_historyFile->append(point)) {
        const QString error = m_historyFile->error();
        m_historyFile.reset();
        emit errorOccurred(error);
    }
    emit historyChanged();
}

void Thermostat::setRepeating(bool on)
{
    m_fan->setRepeating(on);
    if (on && m_fan->options().whenReadingsStop != WhenReadingsStop::Keep)
        m_idleCheck->start();
    else
        m_idleCheck->stop();
}

void Thermostat::checkReadingsStopped()
{
    const auto safe = m_fan->whenIdle();
    if (!safe)
        return;
    m_cycle->log(QString::fromStdString(safe->note));
    try {
        m_outputs->SetFan(safe->on ? 1 : 0);
    } catch (const std::exception& e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
}

std::exception_ptr Thermostat::startUp(std::string community,
                                       const std::function<void(const std::string&)>& alsoFailed)
{
    m_outputs->setCommunity(std::move(community));
    std::exception_ptr first;
    for (const bool fan : {true, false}) {
        try {
            if (fan)
                m_outputs->SetFan(0);
            else
                m_outputs->SetDtr(1);
        } catch (...) {
            if (!first)
                first = std::current_exception();
            else if (alsoFailed)
                alsoFailed(exceptionText(std::current_exception()));
        }
    }
    return first;
}

} // namespace qm37
