// SPDX-License-Identifier: GPL-3.0-or-later
// The reading cycle with no window: what it reports, in order, and what it
// switches, against a scripted unit on loopback.
#include "engine/reading/ReadingCycle.h"

#include "core/outputs/SnmpDatagram.h"
#include "core/reading/FanControl.h"
#include "engine/outputs/OutputSwitching.h"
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

// Everything the cycle reports, as one list of events.
class ReadingCycleEngineTest : public ::testing::Test
{
  protected:
    ReadingCycleEngineTest()
    {
        dir.enter();
        cycle.setOnDifference(5);
        QObject::connect(&cycle, &ReadingCycle::logCleared, [this] { events << "log cleared"; });
        QObject::connect(&cycle, &ReadingCycle::logLine,
                         [this](const QString& line) { events << "log: " + line; });
        QObject::connect(&cycle, &ReadingCycle::documentChanged, [this](const QStringList& lines) {
            events << QStringLiteral("document: %1 lines").arg(lines.size());
        });
        QObject::connect(&cycle, &ReadingCycle::readingShown, [this](int sensor, const QString& t) {
            events << QStringLiteral("sensor %1: %2").arg(sensor).arg(t);
        });
        QObject::connect(&cycle, &ReadingCycle::readingTaken, [this](const Reading& r) {
            taken = r;
            events << "reading taken";
        });
        QObject::connect(&outputs, &OutputSwitching::outputRequested,
                         [this](Output, bool on) { events << (on ? "fan on" : "fan off"); });
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    // One cycle; the error it throws, or "".
    std::string read()
    {
        try {
            cycle.ReadTtures(address(), "80");
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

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
    OutputSwitching outputs{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    FanControl fan;
    ReadingCycle cycle{outputs, fan};
    Http server;
    QStringList events;
    std::optional<Reading> taken;
};

TEST_F(ReadingCycleEngineTest, AReadingReportsItsStepsInOrderAndSwitchesTheFan)
{
    server.answer({Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    EXPECT_EQ(read(), "");
    EXPECT_EQ(
        eventsWithout("log: cmd> "),
        (QStringList{"log cleared", "document: 0 lines", "log: Not using proxy",
                     "log: text/xml => temper.xml",
                     "log: Location = http://" + address() + "/temper.xml",
                     "log: URL = http://" + address() + "/temper.xml", "log: Document = temper.xml",
                     "log: RequestDone, no error. Status =200", "log: StatusCode = 200 (OK)",
                     "document: 5 lines", "sensor 1: 75.5 deg F", "sensor 2: 70.0 deg F", "fan on",
                     "reading taken"}));
    EXPECT_EQ(events.filter("log: cmd> ").size(), 8);
    EXPECT_EQ(unit.receive(), snmp::setRequest("lantern", snmp::kFanOnTail));
    ASSERT_TRUE(taken);
    EXPECT_FLOAT_EQ(taken->sensor1, 75.5f);
    EXPECT_FLOAT_EQ(taken->sensor2, 70.0f);
    EXPECT_EQ(taken->onDifference, 5);
    EXPECT_TRUE(taken->fanOn);
    EXPECT_FALSE(cycle.inProgress());
}

TEST_F(ReadingCycleEngineTest, AStartWhileOneWaitsIsRefusedAndLogged)
{
    server.answer({Http::wait(300),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QObject::connect(&cycle, &ReadingCycle::logLine, &cycle, [this](const QString& line) {
        if (line == "cmd> ")
            QTimer::singleShot(0, &cycle, [this] { cycle.ReadTtures(address(), "80"); });
    });
    EXPECT_EQ(read(), "");
    const qsizetype refused = events.indexOf("log: POST Failed !");
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(events[refused + 1].startsWith("log: StatusCode   = "));
    EXPECT_TRUE(events[refused + 2].startsWith("log: ReasonPhrase = "));
    EXPECT_EQ(events.count("log cleared"), 1) << "the refused start touched nothing";
    EXPECT_EQ(events.last(), "reading taken");
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(ReadingCycleEngineTest, AValueThatIsNoNumberIsShownThenThrown)
{
    server.answer({Http::send(Http::response(200, "OK", {"Content-Type: text/xml"},
                                             "<Corvus>\n<S>\n<Temper>7O.2<\n<Temper>70<\n")),
                   Http::close()});
    EXPECT_EQ(read(), "'7O.2' is not a valid floating point value");
    EXPECT_EQ(events.last(), "sensor 1: 7O.2 deg F");
    EXPECT_FALSE(taken);
    EXPECT_EQ(unit.receive(100ms), std::nullopt);
    EXPECT_FALSE(cycle.inProgress());
}

} // namespace
} // namespace qm37
