// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat as every face sees it: the events of a reading, of a failed
// one and of a recovery, in order; repeat mode on its real timer, and a tick
// refused while a reading waits; start-up from a settings file; an output
// switched on request; the safe state when readings stop; the fan held on or
// off from outside; whether the unit is online; the history file bounded by
// days across a midnight on a clock of the test's own.
#include "tests/engine/ThermostatFixture.h"
#include "tests/support/FreePort.h"

#include "core/platform/IniFile.h"

#include "engine/reading/HistoryFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace qm37::test
{
namespace
{

using namespace std::chrono_literals;

TEST_F(ThermostatTest, TheEventsOfAReadingInOrder)
{
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_EQ(eventsWithout({"log: "}),
              (QStringList{"started", "document arriving", "document: 5 lines", "value 1: 75.5",
                           "value 2: 70.0", "fan on (reading)", "taken", "history changed"}));
    // The log lines come before the document, the last one before it being
    // the status.
    EXPECT_EQ(events.indexOf("document: 5 lines") - 1,
              events.indexOf("log: StatusCode = 200 (OK)"));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_FLOAT_EQ(taken[0].sensor1, 75.5f);
    EXPECT_FLOAT_EQ(taken[0].sensor2, 70.0f);
    EXPECT_DOUBLE_EQ(taken[0].difference, 5.5);
    EXPECT_EQ(taken[0].onDifference, 5);
    EXPECT_EQ(taken[0].offDifference, std::nullopt);
    EXPECT_TRUE(taken[0].fanOn);
    EXPECT_NEAR(double(taken[0].msecs), double(QDateTime::currentMSecsSinceEpoch()), 10000);
    EXPECT_EQ(thermostat.history().size(), 1u);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
}

TEST_F(ThermostatTest, TheEventsOfAFailedReadingInOrder)
{
    answer(Http::response(503, "Service Unavailable"));
    thermostat.readOnce();
    EXPECT_EQ(
        eventsWithout({"log: cmd> "}),
        (QStringList{"started", "log: Not using proxy", "log: RequestDone, no error. Status =503",
                     "log: POST Failed !", "log: StatusCode   = 503",
                     "log: ReasonPhrase = Service Unavailable", "failed: Service Unavailable"}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, FailureCause::HttpError);
    EXPECT_TRUE(errors.isEmpty()) << "a failed request is no error for the user";
    EXPECT_EQ(thermostat.history().size(), 0u);
}

TEST_F(ThermostatTest, AReadingAfterFailedOnesIsToldAsResumedOnce)
{
    answer(Http::response(503, "Service Unavailable"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<C>\n<S>\n<Temper>7O<\n<Temper>70<\n"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    for (int i = 0; i < 4; ++i)
        thermostat.readOnce();
    EXPECT_EQ(events.filter(QRegularExpression("^(failed|taken|resumed|error)")),
              (QStringList{
                  "failed: Service Unavailable", "failed: '7O' is not a valid floating point value",
                  "error: '7O' is not a valid floating point value", "taken", "resumed", "taken"}));
}

TEST_F(ThermostatTest, RepeatModeReadsOnItsTimerAndStops)
{
    QTimer* timer = thermostat.repeatTimer();
    EXPECT_EQ(timer->objectName(), "Timer1");
    EXPECT_EQ(timer->interval(), Thermostat::kRepeatIntervalMillis);

    // Switched on and off again within one interval: no reading at all.
    thermostat.setRepeating(true);
    EXPECT_TRUE(thermostat.repeating());
    thermostat.setRepeating(true); // no second start
    thermostat.setRepeating(false);
    EXPECT_FALSE(timer->isActive());
    QTest::qWait(1000);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(events, (QStringList{"repeating", "not repeating"}));

    for (int i = 0; i < 2; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.setRepeating(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return taken.size() >= 2; }, kHangGuardMs));
    thermostat.setRepeating(false);
    const qsizetype requests = server.allRequests().size();
    EXPECT_EQ(requests, 2);
    QTest::qWait(1200);
    EXPECT_EQ(server.allRequests().size(), requests);
    EXPECT_EQ(datagrams().size(), 2u);
}

// The tick's reading waits for the unit; the next tick is refused and
// logged, and the waiting reading then completes as usual.
TEST_F(ThermostatTest, ATickWhileAReadingWaitsIsRefusedAndTheReadingCompletes)
{
    server.answer({Http::hold(),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QObject::connect(&thermostat, &Thermostat::readingRefused, &thermostat, [this] {
        thermostat.setRepeating(false);
        server.release();
    });
    thermostat.setRepeating(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken.empty(); }, kHangGuardMs));

    const QStringList sequence = eventsWithout({"log: cmd> ", "value "});
    EXPECT_EQ(
        sequence.mid(0, 8),
        (QStringList{"repeating", "started", "log: Not using proxy", "log: POST Failed !",
                     "log: StatusCode   = 0", "log: ReasonPhrase = ", "refused", "not repeating"}));
    EXPECT_EQ(sequence.mid(sequence.size() - 3),
              (QStringList{"fan on (reading)", "taken", "history changed"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(ThermostatTest, StartUpSendsItsCommandsAndTakesTheStoredValues)
{
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                                 "\nPort=8080\nDifferenceToTurnOn=7\nCommunity=private\n"
                                 "MinimumSwitchSeconds=30\nWhenReadingsStop=sometimes\n");
    std::vector<std::uint8_t> differences;
    QObject::connect(&thermostat, &Thermostat::onDifferenceChanged,
                     [&](std::uint8_t d) { differences.push_back(d); });
    const Thermostat::StartUp start = thermostat.startFromSettings(IniFile("QM37ini.txt"));

    EXPECT_EQ(events, (QStringList{"fan off (start-up)", "DTR on (start-up)"}));
    EXPECT_EQ(datagrams(), (std::vector<std::string>{datagram(snmp::kFanOffTail, "private"),
                                                     datagram(snmp::kDtrOnTail, "private")}));
    EXPECT_TRUE(start.commandErrors.empty());
    EXPECT_EQ(
        start.settingsSet,
        (std::vector<std::string>{"MinimumSwitchSeconds=30",
                                  "WhenReadingsStop=sometimes not used: default keep in force"}));
    ASSERT_EQ(start.settingsErrors.size(), 1u);
    EXPECT_EQ(start.stored.port, "8080");
    EXPECT_EQ(thermostat.onDifference(), 7);
    EXPECT_EQ(differences, std::vector<std::uint8_t>{7});
    EXPECT_EQ(thermostat.community(), "private");
    EXPECT_EQ(thermostat.unitAddress(), host);

    // The stored address is the one read.
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_EQ(taken.size(), 1u);
}

// Both start-up commands are tried; each failure is given, nothing thrown.
TEST_F(ThermostatTest, AStartUpWhoseCommandsCannotBeSentStillCompletes)
{
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\nDifferenceToTurnOn=3\n"
                             "SnmpAddress=unit.local\n");
    const Thermostat::StartUp start = thermostat.startFromSettings(IniFile("QM37ini.txt"));
    const std::string refusal =
        "SnmpAddress=unit.local in the settings file is not a dotted IPv4 address: no command "
        "is sent";
    EXPECT_EQ(start.commandErrors, std::vector<std::string>{refusal}) << "said once";
    // Each failure is told as it happens, too, for a face that counts them.
    const QString failed = QString::fromStdString(": " + refusal);
    EXPECT_EQ(events, (QStringList{"fan off (start-up)", "command failed: fan off" + failed,
                                   "DTR on (start-up)", "command failed: DTR on" + failed}));
    EXPECT_TRUE(datagrams().empty());
    EXPECT_EQ(thermostat.onDifference(), 3);
    EXPECT_EQ(thermostat.unitAddress(), "10.0.0.9");
}

// The setting's line says which file is written: a file that cannot be
// opened is not listed as in force, nor is the setting when a file given in
// its place is written instead.
TEST_F(ThermostatTest, TheHistoryFileSettingIsListedAsTheFileWritten)
{
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        std::string setting;
        std::string given;
        std::string line; // empty: none
        const char* written;
        bool error;
    } cases[] = {
        {"a.csv", "", "HistoryFile=a.csv", "a.csv", false},
        {"folder", "", "HistoryFile=folder not used: no history file is written", nullptr, true},
        {"a.csv", "b.csv", "HistoryFile=a.csv not used: b.csv in force", "b.csv", false},
        {"a.csv", "folder", "HistoryFile=a.csv not used: no history file is written", nullptr,
         true},
        {"", "b.csv", "", "b.csv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + " / " + c.given);
        std::filesystem::remove(dir.file("a.csv"));
        std::filesystem::remove(dir.file("b.csv"));
        dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\nHistoryFile=" + c.setting + "\n");
        Thermostat fresh(SnmpDestination{"127.0.0.1", std::to_string(unit.port())});
        QStringList told;
        QObject::connect(&fresh, &Thermostat::errorOccurred,
                         [&](const QString& message) { told << message; });
        const Thermostat::StartUp start = fresh.startFromSettings(IniFile("QM37ini.txt"), c.given);
        EXPECT_EQ(start.settingsSet,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(told.size(), c.error ? 1 : 0) << told.join('\n').toStdString();
        for (const char* file : {"a.csv", "b.csv"})
            EXPECT_EQ(std::filesystem::exists(dir.file(file)),
                      c.written && std::string(c.written) == file)
                << file;
    }
}

TEST_F(ThermostatTest, AnOutputThatCannotBeSwitchedIsAnErrorNotAThrow)
{
    thermostat.switchOutput(Output::Dtr, false);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kDtrOffTail)});

    Thermostat unreachable(SnmpDestination{"no.such.address", "161"});
    QStringList told;
    QObject::connect(&unreachable, &Thermostat::outputSwitched,
                     [&](Output, bool on) { told << (on ? "on" : "off"); });
    QObject::connect(&unreachable, &Thermostat::commandFailed,
                     [&](Output output, bool on, const QString& reason) {
                         told << QStringLiteral("failed %1 %2: %3")
                                     .arg(output == Output::Fan ? "fan" : "DTR")
                                     .arg(on ? "on" : "off")
                                     .arg(reason);
                     });
    QObject::connect(&unreachable, &Thermostat::errorOccurred,
                     [&](const QString& message) { told << "error: " + message; });
    EXPECT_NO_THROW(unreachable.switchOutput(Output::Fan, true));
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[0], "on") << "the state asked for is told first";
    ASSERT_TRUE(told[2].startsWith("error: ")) << told[2].toStdString();
    EXPECT_EQ(told[1], "failed fan on: " + told[2].mid(7));
}

TEST_F(ThermostatTest, ReadingsThatStopInRepeatModeBringTheSafeStateOnce)
{
    dir.write("QM37ini.txt",
              "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(freeLoopbackPort()) +
                  "\nWhenReadingsStop=on\nReadingsStopSeconds=1\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    datagrams();
    events.clear();
    thermostat.setRepeating(true);
    const QRegularExpression safeState("^safe state");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.filter(safeState).isEmpty(); }, kHangGuardMs));
    QTest::qWait(1200);
    thermostat.setRepeating(false);
    const QString note = "No reading for 1 s: fan switched ON until readings resume";
    const qsizetype at = events.indexOf("safe state on: " + note);
    ASSERT_GE(at, 1);
    EXPECT_EQ(events[at - 1], "log: " + note);
    EXPECT_EQ(events[at + 1], "fan on (safe state)");
    EXPECT_EQ(events.filter(safeState).size(), 1) << "once";
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
}

// Held on by another face while every reading's rule wants it off: sent at
// once and at every reading, a click in between stands until the next one,
// and the hold's switches count for the minimum time once auto is back.
TEST_F(ThermostatTest, AHeldFanIsSentAtOnceAndAtEachReadingUntilAuto)
{
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + host.toStdString() +
                                 "\nDifferenceToTurnOn=5\nMinimumSwitchSeconds=600\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    datagrams();
    events.clear();
    QObject::connect(&thermostat, &Thermostat::fanModeChanged, [this](FanMode mode) {
        events << (mode == FanMode::Auto ? "mode auto"
                   : mode == FanMode::On ? "mode on"
                                         : "mode off");
    });
    const QByteArray even = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>70.0</Temper>\r\n"
                            "<Temper>70.0</Temper>\r\n</Corvus>\r\n";
    for (int i = 0; i < 3; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, even));

    thermostat.setFanMode(FanMode::On, "home automation");
    EXPECT_EQ(thermostat.fanMode(), FanMode::On);
    thermostat.readOnce();
    thermostat.switchOutput(Output::Fan, false); // Fan Off clicked
    thermostat.readOnce();
    thermostat.setFanMode(FanMode::Auto, "home automation");
    thermostat.readOnce();

    EXPECT_EQ(events.filter(QRegularExpression("^(mode|fan|log: Fan)")),
              (QStringList{"mode on", "fan on (mode)", "log: Fan held ON from home automation",
                           "fan on (mode)", "fan off (request)",
                           "log: Fan held ON from home automation", "fan on (mode)", "mode auto",
                           "log: Fan stays ON for another 600 s: at least 600 s between switches",
                           "fan on (held)"}));
    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOnTail), datagram(snmp::kFanOnTail),
                                        datagram(snmp::kFanOffTail), datagram(snmp::kFanOnTail),
                                        datagram(snmp::kFanOnTail)}));
    EXPECT_EQ(thermostat.outputOn(Output::Fan), true);
}

// Online from a completed reading (a failed one is none) until none has
// completed for ReadingsStopSeconds, on the real clock.
TEST_F(ThermostatTest, TheUnitIsOnlineFromAReadingUntilNoneForReadingsStopSeconds)
{
    dir.write("QM37ini.txt",
              "[Settings]\nIPAddress=" + host.toStdString() + "\nReadingsStopSeconds=1\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    QStringList told;
    QElapsedTimer clock;
    QObject::connect(&thermostat, &Thermostat::unitOnlineChanged, [&](bool online) {
        told << QStringLiteral("%1 at %2").arg(online ? "online" : "offline").arg(clock.elapsed());
    });
    EXPECT_FALSE(thermostat.unitOnline());
    answer(Http::response(503, "Service Unavailable"));
    for (int i = 0; i < 2; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));

    clock.start();
    thermostat.readOnce();
    EXPECT_TRUE(told.isEmpty()) << "a failed reading";
    thermostat.readOnce();
    EXPECT_TRUE(thermostat.unitOnline());
    QTest::qWait(500);
    clock.start();
    thermostat.readOnce(); // starts the second anew
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thermostat.unitOnline(); }, kHangGuardMs));
    ASSERT_EQ(told.size(), 2) << told.join(", ").toStdString();
    EXPECT_TRUE(told[0].startsWith("online at "));
    const int offlineAt = told[1].section(QLatin1Char(' '), 2).toInt();
    EXPECT_GE(offlineAt, 950) << "a full second after the last reading";
}

// Repeat mode on its real timer across local midnight, on a clock the test
// sets 1.5 s before it: the file of the day before is put aside under its
// day's name with every reading of that day (one from before the start
// too), the new file begins with its header, each reading is written once,
// and of the older days' files only the one beyond the days kept goes.
TEST_F(ThermostatTest, HistoryDaysPutsADayAsideAtMidnightLosingNoReading)
{
    const QDate today(2026, 12, 15);
    const std::int64_t midnight = QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch();
    const std::string header = "time,sensor1,sensor2,difference,fan\n";
    const std::string before =
        HistoryFile::isoTime(midnight - 12 * 3600 * 1000).toStdString() + ",75.5,70,5,on\n";
    dir.write("h.csv", header + before);
    for (const char* old : {"h-2026-12-10.csv", "h-2026-12-13.csv"})
        dir.write(old, header);
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\nDifferenceToTurnOn=5\n"
                             "HistoryFile=h.csv\nHistoryDays=1\n");
    const Thermostat::StartUp start = thermostat.startFromSettings(IniFile("QM37ini.txt"));
    EXPECT_EQ(start.settingsSet, (std::vector<std::string>{"HistoryFile=h.csv", "HistoryDays=1"}));
    pointAt(server.port());
    QElapsedTimer elapsed;
    elapsed.start();
    thermostat.setClock([&] { return midnight - 1500 + elapsed.elapsed(); });
    for (int i = 0; i < 4; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.setRepeating(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return taken.size() >= 4; }, kHangGuardMs));
    thermostat.setRepeating(false);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_LT(taken.front().msecs, midnight);
    EXPECT_GE(taken.back().msecs, midnight);

    std::string yesterday = header + before;
    std::string todays = header;
    for (const ReadingTaken& r : taken)
        (r.msecs < midnight ? yesterday : todays) +=
            HistoryFile::isoTime(r.msecs).toStdString() + ",75.5,70,5,on\n";
    EXPECT_EQ(dir.read("h-2026-12-14.csv"), yesterday);
    EXPECT_EQ(dir.read("h.csv"), todays);
    EXPECT_FALSE(std::filesystem::exists(dir.file("h-2026-12-10.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("h-2026-12-13.csv")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(events.contains("log: History: the readings of 2026-12-14 are in h-2026-12-14.csv"))
        << events.join('\n').toStdString();
}

} // namespace
} // namespace qm37::test
