// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/metrics/MetricsFace.h"

#include "engine/Thermostat.h"
#include "faces/metrics/MetricsServer.h"

#include <array>
#include <charconv>

namespace qm37::metrics
{

namespace
{

metrics::ReadingFailure causeOf(FailureCause cause)
{
    switch (cause) {
    case FailureCause::RefusedConnection:
        return metrics::ReadingFailure::ConnectionRefused;
    case FailureCause::TimedOut:
        return metrics::ReadingFailure::TimedOut;
    case FailureCause::HttpError:
        return metrics::ReadingFailure::HttpError;
    case FailureCause::NoReadings:
        return metrics::ReadingFailure::NoReadings;
    case FailureCause::NotANumber:
        return metrics::ReadingFailure::NotANumber;
    case FailureCause::Other:
        break;
    }
    return metrics::ReadingFailure::Other;
}

// The reading as the unit wrote it: the thermostat holds it in a float,
// whose nearest double (78.09999847 for 78.1) would carry the float's error
// into every Celsius value; the float's shortest decimal form is what the
// unit sent.
double asWritten(float value)
{
    std::array<char, 32> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    double decimal = value;
    std::from_chars(text.data(), end, decimal);
    return decimal;
}

} // namespace

MetricsFace::MetricsFace(Thermostat& thermostat, std::string unit, std::string version,
                         QObject* parent)
    : QObject(parent), m_thermostat(thermostat),
      m_server(new MetricsServer([this] { return text(); }, this))
{
    m_metrics.unit = std::move(unit);
    m_metrics.version = std::move(version);
    connect(&thermostat, &Thermostat::readingTaken, this, &MetricsFace::taken);
    connect(&thermostat, &Thermostat::readingFailed, this, &MetricsFace::failed);
    connect(&thermostat, &Thermostat::outputSwitched, this, &MetricsFace::switched);
    connect(&thermostat, &Thermostat::safeStateEntered, this,
            [this] { m_metrics.safeState = true; });
    connect(&thermostat, &Thermostat::commandFailed, this, [this] { ++m_metrics.commandFailures; });
}

MetricsFace::~MetricsFace() = default;

QString MetricsFace::listen(const QHostAddress& address, quint16 port)
{
    // The server tells why it cannot listen as it returns; later errors go
    // to the owner.
    QString why;
    const auto told = connect(m_server, &MetricsServer::errorOccurred, this,
                              [&why](const QString& message) { why = message; });
    const bool listening = m_server->listen(address, port);
    disconnect(told);
    if (!listening)
        return why.isEmpty() ? QStringLiteral("Metrics cannot be served") : why;
    connect(m_server, &MetricsServer::errorOccurred, this, &MetricsFace::errorOccurred);
    return {};
}

quint16 MetricsFace::port() const
{
    return m_server->port();
}

std::string MetricsFace::text()
{
    // The differences in force are the thermostat's now: a new switch-on
    // difference may bring a switching band into force or out of it before
    // the next reading.
    m_metrics.onDifference = m_thermostat.onDifference();
    const auto off = m_thermostat.offDifference();
    m_metrics.offDifference = off ? std::optional<int>(*off) : std::nullopt;
    return metricsText(m_metrics);
}

void MetricsFace::taken(const ReadingTaken& reading)
{
    ++m_metrics.readings;
    m_metrics.lastReading = ThermostatMetrics::Reading{
        asWritten(reading.sensor1), asWritten(reading.sensor2),
        std::chrono::system_clock::time_point(std::chrono::milliseconds(reading.msecs))};
    // A reading completed: whatever the fan does now is the rule's again.
    m_metrics.safeState = false;
}

void MetricsFace::failed(const qm37::ReadingFailure& failure)
{
    m_metrics.countFailure(causeOf(failure.cause));
}

void MetricsFace::switched(Output output, bool on)
{
    std::optional<bool>& state = output == Output::Fan ? m_metrics.fanOn : m_metrics.dtrOn;
    if (output == Output::Fan && state && *state != on)
        ++m_metrics.fanSwitches;
    state = on;
}

} // namespace qm37::metrics
