// SPDX-License-Identifier: GPL-3.0-or-later
// qm37 --headless as its own process with its metrics endpoint, against the
// simulated unit's process, each test in a loopback-only network namespace
// of its own: the live answer checked by promtool, name by name and label
// by label; a real Prometheus scraping it while the unit answers and after
// it has gone; hostile clients while the unit's log shows the readings go
// on; and a MetricsAddress that cannot be used.
#include "tests/faces/metrics/ConnectionFlood.h"
#include "tests/faces/metrics/RawClient.h"
#include "tests/faces/metrics/Scrape.h"
#include "tests/support/FreePort.h"
#include "tests/support/Isolation.h"
#include "tests/support/Prometheus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The TCP ports listened on in this network namespace.
std::set<quint16> listeningPorts()
{
    QFile table("/proc/net/tcp");
    std::set<quint16> ports;
    if (!table.open(QIODevice::ReadOnly))
        return ports;
    for (const QByteArray& line : table.readAll().split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[3] == "0A") // LISTEN
            ports.insert(fields[1].split(':').value(1).toUShort(nullptr, 16));
    }
    return ports;
}

// qm37 --headless, started in the test's working folder.
class Service
{
  public:
    Service() { m_process.start(QM37_PROGRAM, {"--headless"}); }
    ~Service()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QProcess& process() { return m_process; }

    // Its standard output, each line without the time in front.
    QStringList lines()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList words;
        for (const QString& line : m_out.split('\n', Qt::SkipEmptyParts))
            words << line.section(' ', 1);
        return words;
    }
    QString errors()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

  private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

class ServiceMetricsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
        m_dir.enter();
    }

    // Settings for the simulated unit, with a switching band so that every
    // family has its samples, and these metrics keys.
    void writeSettings(const SimProcess& sim, const std::string& metricsKeys)
    {
        m_dir.write("QM37ini.txt",
                    "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(sim.httpPort()) +
                        "\nDifferenceToTurnOn=5\nDifferenceToTurnOff=2\n" + metricsKeys);
    }

    // A scrape after the first reading has been counted.
    Scrape scrapeAfterAReading(quint16 port)
    {
        Scrape s;
        (void)QTest::qWaitFor(
            [&] {
                s = scrape(port);
                if (s.first("qm37_readings_total") >= 1)
                    return true;
                QTest::qWait(100);
                return false;
            },
            kHangGuardMs);
        return s;
    }

    TempDir m_dir;
};

TEST_F(ServiceMetricsTest, PrometheusSeesTheUnitsReadingsAndThenItsOutage)
{
    SimProcess sim({"--readings", "80,70"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    const quint16 port = freeLoopbackPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    writeSettings(sim, "MetricsAddress=" + address + "\n");
    Service qm37;

    // The live answer: the format promtool reads, exactly these families
    // and labels, each sample labelled with the unit's node id.
    const Scrape live = scrapeAfterAReading(port);
    ASSERT_TRUE(live.ok()) << live.head << qm37.errors().toStdString();
    EXPECT_NE(live.head.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos)
        << live.head;
    const PromtoolVerdict verdict = promtoolCheckMetrics(live.body);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString();
    const std::map<std::string, std::string> families = {
        {"qm37_build_info", "gauge"},
        {"qm37_mode", "gauge"}, // no sample without the mode
        {"qm37_temperature_celsius", "gauge"},
        {"qm37_temperature_difference_celsius", "gauge"},
        {"qm37_switch_on_difference_celsius", "gauge"},
        {"qm37_switch_off_difference_celsius", "gauge"},
        {"qm37_output_on", "gauge"},
        {"qm37_safe_state", "gauge"},
        {"qm37_last_reading_timestamp_seconds", "gauge"},
        {"qm37_readings_total", "counter"},
        {"qm37_reading_failures_total", "counter"},
        {"qm37_fan_switches_total", "counter"},
        {"qm37_command_failures_total", "counter"},
    };
    std::map<std::string, std::string> typed = live.types;
    EXPECT_EQ(typed.erase("qm37_mode"), 0u) << "a family without samples is left out whole";
    typed["qm37_mode"] = "gauge";
    EXPECT_EQ(typed, families);
    const std::string unit = "{unit=\"127_0_0_1_" + std::to_string(sim.httpPort()) + "\"";
    std::vector<std::string> names;
    for (const auto& [name, value] : live.samples)
        names.push_back(name);
    EXPECT_THAT(names,
                ElementsAre("qm37_build_info" + unit + ",version=\"1.0\"}",
                            "qm37_command_failures_total" + unit + "}",
                            "qm37_fan_switches_total" + unit + "}",
                            "qm37_last_reading_timestamp_seconds" + unit + "}",
                            "qm37_output_on" + unit + ",output=\"dtr\"}",
                            "qm37_output_on" + unit + ",output=\"fan\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"connection_refused\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"http_error\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"no_readings\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"not_a_number\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"other\"}",
                            "qm37_reading_failures_total" + unit + ",cause=\"timed_out\"}",
                            "qm37_readings_total" + unit + "}", "qm37_safe_state" + unit + "}",
                            "qm37_switch_off_difference_celsius" + unit + "}",
                            "qm37_switch_on_difference_celsius" + unit + "}",
                            "qm37_temperature_celsius" + unit + ",sensor=\"1\"}",
                            "qm37_temperature_celsius" + unit + ",sensor=\"2\"}",
                            "qm37_temperature_difference_celsius" + unit + "}"));

    // Prometheus stores the fan's state and the temperatures the unit sent.
    PrometheusServer prometheus(port);
    ASSERT_TRUE(prometheus.ready()) << prometheus.failure().toStdString();
    const auto fan = prometheus.waitForSamples("qm37_output_on{output=\"fan\"} == 1");
    ASSERT_TRUE(fan && fan->size() == 1) << prometheus.failure().toStdString();
    EXPECT_EQ(fan->front().labels.value("unit"),
              QStringLiteral("127_0_0_1_%1").arg(sim.httpPort()));
    const auto temperatures = prometheus.query("qm37_temperature_celsius");
    ASSERT_TRUE(temperatures && temperatures->size() == 2);
    // 80 and 70 deg F.
    for (const auto& sample : *temperatures)
        EXPECT_NEAR(sample.value,
                    sample.labels.value("sensor") == "1" ? 48.0 * 5 / 9 : 38.0 * 5 / 9, 1e-9);
    EXPECT_EQ(sim.outputChanges().filter("fan on").size(), 1);

    // The unit goes away: failed readings count up in Prometheus, and the
    // last reading's time stays where it was.
    sim.stop();
    const double stoppedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QString refused = "qm37_reading_failures_total{cause=\"connection_refused\"}";
    const auto failing = prometheus.waitForSamples(refused + " >= 2");
    ASSERT_TRUE(failing) << prometheus.failure().toStdString();
    const auto last = prometheus.query("qm37_last_reading_timestamp_seconds");
    ASSERT_TRUE(last && last->size() == 1);
    EXPECT_GT(last->front().value, stoppedAt - 60);
    EXPECT_LE(last->front().value, stoppedAt);
    ASSERT_TRUE(prometheus.waitForSamples(
        QStringLiteral("%1 >= %2").arg(refused).arg(failing->front().value + 3)));
    const auto stillLast = prometheus.query("qm37_last_reading_timestamp_seconds");
    ASSERT_TRUE(stillLast && stillLast->size() == 1);
    EXPECT_EQ(stillLast->front().value, last->front().value);
    EXPECT_TRUE(prometheus.query("time() - qm37_last_reading_timestamp_seconds > 2")
                    .value_or(std::vector<PrometheusServer::Sample>{})
                    .size() == 1);
    EXPECT_EQ(qm37.errors(), "");
}

// Between each two bytes of a request trickled one a second, and while a
// flood of connections and a client that never reads its answer hold
// theirs, the unit serves a document: the endpoint holds up no reading.
TEST_F(ServiceMetricsTest, HostileClientsHoldUpNoReading)
{
    SimProcess sim({"--readings", "80,70"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    const quint16 port = freeLoopbackPort();
    writeSettings(sim, "MetricsAddress=127.0.0.1:" + std::to_string(port) + "\n");
    Service qm37;
    ASSERT_TRUE(scrapeAfterAReading(port).ok()) << qm37.errors().toStdString();

    RawClient trickler(port);
    RawClient nonReader(port, 4096);
    ASSERT_TRUE(trickler.connected() && nonReader.connected());
    ASSERT_TRUE(nonReader.send("GET /metrics HTTP/1.1\r\n\r\n"));
    QTest::qWait(100); // both hold their places before the flood comes
    ConnectionFlood flood(port);
    const std::string request = "GET /metrics HTTP/1.1\r\n";
    std::vector<int> servedBetween;
    int served = sim.served();
    for (std::size_t sent = 0; sent < request.size() && !trickler.closed(); ++sent) {
        ASSERT_TRUE(trickler.send(request.substr(sent, 1)));
        QTest::qWait(1000);
        servedBetween.push_back(sim.served() - served);
        served = sim.served();
    }
    const int floodConnections = flood.stop();

    // The trickler is cut at the limit of 10 s for a request, unanswered.
    EXPECT_TRUE(trickler.received().starts_with("HTTP/1.1 408 Request Timeout\r\n"))
        << trickler.received();
    EXPECT_GE(servedBetween.size(), 9u);
    EXPECT_THAT(servedBetween, ::testing::Each(::testing::Ge(1)))
        << "documents served between two bytes";
    EXPECT_GT(floodConnections, 100);
    ASSERT_TRUE(nonReader.readToEnd());
    EXPECT_TRUE(nonReader.received().starts_with("HTTP/1.1 200 OK\r\n"));
    // Once the flood's connections have gone, a scrape is answered as
    // before, with the readings counted meanwhile.
    Scrape after;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            after = scrape(port);
            return after.ok();
        },
        kHangGuardMs))
        << after.head;
    EXPECT_GE(after.first("qm37_readings_total"), 10);
    EXPECT_EQ(qm37.process().state(), QProcess::Running);
}

TEST_F(ServiceMetricsTest, AMetricsAddressThatCannotBeUsedIsSaidOnceAndReadingsGoOn)
{
    SimProcess sim({"--readings", "80,70"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const std::string taken = "127.0.0.1:" + std::to_string(other.serverPort());
    const struct {
        std::string keys;
        QString line;
        QString errors;
    } cases[] = {
        {"MetricsAddress=" + taken + "\n",
         QString::fromStdString("Setting MetricsAddress=" + taken +
                                " not used: no metrics are served"),
         QString::fromStdString("qm37: Metrics cannot be served on " + taken +
                                ": the port is in use by another program\n")},
        {"MetricsAddress=localhost:9437\n",
         "Setting MetricsAddress=localhost:9437 not used: no metrics are served",
         "qm37: MetricsAddress=localhost:9437 is not a dotted IPv4 address and a port, such as "
         "127.0.0.1:9437: no metrics are served\n"},
        // Without the key nothing listens at all.
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        writeSettings(sim, c.keys);
        const int before = sim.served();
        Service qm37;
        ASSERT_TRUE(sim.waitFor([&] { return sim.served() >= before + 3; }))
            << qm37.errors().toStdString();
        EXPECT_EQ(qm37.errors(), c.errors);
        EXPECT_EQ(qm37.lines().filter("Setting Metrics"),
                  c.line.isEmpty() ? QStringList{} : QStringList{c.line});
        EXPECT_EQ(listeningPorts(), (std::set<quint16>{sim.httpPort(), other.serverPort()}));
        EXPECT_EQ(qm37.process().state(), QProcess::Running);
    }
}

} // namespace
} // namespace qm37::test
