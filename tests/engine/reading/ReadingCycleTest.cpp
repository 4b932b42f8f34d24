// SPDX-License-Identifier: GPL-3.0-or-later
// The reading cycle with no window: what the thermostat reports of it, in
// order, and what it switches, against a scripted unit on loopback.
#include "engine/Thermostat.h"

#include "core/outputs/SnmpDatagram.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace qm37
{
namespace
{

using namespace std::chrono_literals;
using Http = test::ScriptedHttpServer;

const QByteArray kDocument = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
                             "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

// Everything the thermostat reports of a reading, as one list of events.
class ReadingCycleEngineTest : public ::testing::Test
{
  protected:
    ReadingCycleEngineTest()
    {
        dir.enter();
        thermostat.setOnDifference(5);
        thermostat.setUnitAddress(address(), "80");
        QObject::connect(&thermostat, &Thermostat::readingStarted,
                         [this] { events << "reading started"; });
        QObject::connect(&thermostat, &Thermostat::logLine,
                         [this](const QString& line) { events << "log: " + line; });
        QObject::connect(&thermostat, &Thermostat::documentReceived,
                         [this](const QStringList& lines) {
                             events << QStringLiteral("document: %1 lines").arg(lines.size());
                         });
        QObject::connect(&thermostat, &Thermostat::valueRead, [this](int sensor, const QString& t) {
            events << QStringLiteral("sensor %1: %2").arg(sensor).arg(t);
        });
        QObject::connect(&thermostat, &Thermostat::readingTaken, [this](const ReadingTaken& r) {
            taken = r;
            events << "reading taken";
        });
        QObject::connect(&thermostat, &Thermostat::readingFailed,
                         [this](const ReadingFailure& f) { events << "failed: " + f.reason; });
        QObject::connect(&thermostat, &Thermostat::errorOccurred, [this](const QString& message) {
            events << "error: " + message;
            inProgressAtError = thermostat.readingInProgress();
        });
        QObject::connect(&thermostat, &Thermostat::outputSwitched,
                         [this](Output, bool on) { events << (on ? "fan on" : "fan off"); });
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    QStringList eventsWithout(const QString& prefix) const
    {
        QStringList kept;
        for (const QString& e : events)
            if (!e.startsWith(prefix))
                kept << e;
        return kept;
    }

    test::TempDir dir;
    test::UdpListener unit;
    Http server;
    Thermostat thermostat{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    QStringList events;
    std::optional<ReadingTaken> taken;
    bool inProgressAtError = true;
};

TEST_F(ReadingCycleEngineTest, AReadingReportsItsStepsInOrderAndSwitchesTheFan)
{
    server.answer({Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    thermostat.readOnce();
    EXPECT_EQ(eventsWithout("log: cmd> "),
              (QStringList{"reading started", "log: Not using proxy", "log: text/xml => temper.xml",
                           "log: Location = http://" + address() + "/temper.xml",
                           "log: URL = http://" + address() + "/temper.xml",
                           "log: Document = temper.xml", "log: RequestDone, no error. Status =200",
                           "log: StatusCode = 200 (OK)", "document: 5 lines", "sensor 1: 75.5",
                           "sensor 2: 70.0", "fan on", "reading taken"}));
    EXPECT_EQ(events.filter("log: cmd> ").size(), 8);
    EXPECT_EQ(unit.receive(), snmp::setRequest("lantern", snmp::kFanOnTail));
    ASSERT_TRUE(taken);
    EXPECT_FLOAT_EQ(taken->sensor1, 75.5f);
    EXPECT_FLOAT_EQ(taken->sensor2, 70.0f);
    EXPECT_EQ(taken->onDifference, 5);
    EXPECT_DOUBLE_EQ(taken->difference, 5.5);
    EXPECT_TRUE(taken->fanOn);
    EXPECT_FALSE(thermostat.readingInProgress());
}

TEST_F(ReadingCycleEngineTest, AStartWhileOneWaitsIsRefusedAndLogged)
{
    server.answer({Http::wait(300),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QObject::connect(&thermostat, &Thermostat::logLine, &thermostat, [this](const QString& line) {
        if (line == "cmd> ")
            QTimer::singleShot(0, &thermostat, [this] { thermostat.readOnce(); });
    });
    thermostat.readOnce();
    const qsizetype refused = events.indexOf("log: POST Failed !");
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(events[refused + 1].startsWith("log: StatusCode   = "));
    EXPECT_TRUE(events[refused + 2].startsWith("log: ReasonPhrase = "));
    EXPECT_EQ(events.count("reading started"), 1) << "the refused start touched nothing";
    EXPECT_EQ(events.last(), "reading taken");
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(ReadingCycleEngineTest, AValueThatIsNoNumberIsShownThenFailsWithAnError)
{
    server.answer({Http::send(Http::response(200, "OK", {"Content-Type: text/xml"},
                                             "<Corvus>\n<S>\n<Temper>7O.2<\n<Temper>70<\n")),
                   Http::close()});
    thermostat.readOnce();
    EXPECT_EQ(events.mid(events.size() - 3),
              (QStringList{"sensor 1: 7O.2", "failed: '7O.2' is not a valid floating point value",
                           "error: '7O.2' is not a valid floating point value"}));
    EXPECT_FALSE(inProgressAtError) << "told once the reading has unwound";
    EXPECT_FALSE(taken);
    EXPECT_EQ(unit.receive(100ms), std::nullopt);
}

} // namespace
} // namespace qm37
