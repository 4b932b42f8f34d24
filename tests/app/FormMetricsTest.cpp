// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics endpoint with the window: a scrape answers what the window's
// clicks did, and a port that is taken is shown once, among the other
// start-up errors, while the window goes on.
#include "tests/app/FormFixture.h"
#include "tests/faces/metrics/Scrape.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QLabel>
#include <QTcpServer>
#include <QTest>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

// The readings are 75.5 and 70.0, so they differ by 5.5: just enough to switch the fan on with the
// difference of 5 set below.
const QByteArray kDocument = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
                             "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

using FormMetricsTest = FormTest;

TEST_F(FormMetricsTest, AScrapeAnswersWhatTheClicksDid)
{
    Http server;
    quint16 port = 0;
    {
        // The probe finds a free port and gives it up when the block ends. It must be closed
        // before the form starts, because the form listens on that port itself.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                  "\nDifferenceToTurnOn=5\nMetricsAddress=" + address + "\n");
    startedForm();
    form->show();
    EXPECT_TRUE(errors.texts.empty());
    EXPECT_EQ(logLines().mid(7),
              QStringList{QString::fromStdString("Setting MetricsAddress=" + address)});

    server.answer({Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    ASSERT_EQ(label("laTS1")->text(), "75.5 deg F");
    QTest::mouseClick(button("buFanOff"), Qt::LeftButton);

    const Scrape s = scrape(port);
    ASSERT_TRUE(s.ok()) << s.head;
    // The unit label is the address with its dots and colon turned into underscores. The brace is
    // left open so that each check can add a further label, such as the sensor, before closing it.
    const std::string labels = "{unit=\"127_0_0_1_" + std::to_string(server.port()) + "\"";
    // The window shows Fahrenheit and the metric is Celsius: 75.5 - 32 = 43.5, times 5/9 is about
    // 24.17. The tolerance allows for floating-point rounding.
    EXPECT_NEAR(s.value("qm37_temperature_celsius" + labels + ",sensor=\"1\"}"), 43.5 * 5 / 9,
                1e-9);
    EXPECT_EQ(s.value("qm37_readings_total" + labels + "}"), 1);
    EXPECT_EQ(s.value("qm37_output_on" + labels + ",output=\"fan\"}"), 0);
    // Off at start-up, on by the reading, off by the click.
    EXPECT_EQ(s.value("qm37_fan_switches_total" + labels + "}"), 2);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(FormMetricsTest, APortTakenIsShownOnceWithTheOtherStartUpErrors)
{
    // This socket stays open until the test ends, so the port is taken whenever the form tries to
    // listen on it.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const std::string taken = "127.0.0.1:" + std::to_string(other.serverPort());
    writeSettings(
        "[Settings]\nDifferenceToTurnOn=5\nDifferenceToTurnOff=7\nMetricsAddress=" + taken + "\n");
    makeForm();
    ASSERT_EQ(errors.texts.size(), 1u);
    // The two complaints come from different settings but share one box, a line each, with the
    // metrics one last.
    EXPECT_EQ(errors.texts[0],
              QString::fromStdString("DifferenceToTurnOff=7 is not below the switch-on difference "
                                     "5: the fan follows the switch-on difference alone.\n"
                                     "Metrics cannot be served on " +
                                     taken + ": the port is in use by another program."));
    form->show();
    EXPECT_EQ(logLines().mid(7),
              (QStringList{"Setting DifferenceToTurnOff=7 not used: default none in force",
                           QString::fromStdString("Setting MetricsAddress=" + taken +
                                                  " not used: no metrics are served")}));
    // The window goes on.
    EXPECT_EQ(datagrams().size(), 2u);
    // The start-up commands were collected just above, so the next collection holds the click's
    // command alone. The box count after it shows that the metrics error is not raised again by
    // later work.
    QTest::mouseClick(button("buFanOn"), Qt::LeftButton);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
    EXPECT_EQ(errors.texts.size(), 1u);
}

} // namespace
} // namespace qm37::test
