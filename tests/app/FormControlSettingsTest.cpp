// SPDX-License-Identifier: GPL-3.0-or-later
// The optional control settings through the real window: what start-up says
// of them, the safe state when a unit stops answering, a change held back,
// and commands sent to one unit's address only.
#include "tests/app/FormFixture.h"
#include "tests/support/Isolation.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QTcpServer>
#include <QTest>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;
using namespace std::chrono_literals;

using FormControlSettingsTest = FormTest;

// A turn-off difference of 7 lies above the turn-on difference of 5 and is refused, and
// "sometimes" is no accepted word. Both complaints come in one box joined by a newline, so the box
// count stays at one.
TEST_F(FormControlSettingsTest, TheKeysSetAreLoggedAfterTheBannerAndBadValuesShownOnce)
{
    writeSettings("[Settings]\nDifferenceToTurnOn=5\nDifferenceToTurnOff=7\n"
                  "MinimumSwitchSeconds=30\nWhenReadingsStop=sometimes\n");
    makeForm();
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0],
              "DifferenceToTurnOff=7 is not below the switch-on difference 5: the fan follows "
              "the switch-on difference alone.\nWhenReadingsStop=sometimes is not keep, off or "
              "on: the fan stays as it is when readings stop.");
    // Start-up went on as usual.
    EXPECT_EQ(datagrams().size(), 2u);
    form->show();
    const QStringList log = logLines();
    ASSERT_GE(log.size(), 10);
    // The log without these keys is seven lines long, so mid(7) starts at the first setting line.
    // It runs to the end, so an extra line would fail the comparison too. DifferenceToTurnOn gets
    // no line.
    EXPECT_EQ(log.mid(7),
              (QStringList{"Setting DifferenceToTurnOff=7 not used: default none in force",
                           "Setting MinimumSwitchSeconds=30",
                           "Setting WhenReadingsStop=sometimes not used: default keep in force"}));
}

// This pins the seven lines that the mid(7) comparisons here and in FormMetricsTest skip. If
// start-up logs more or fewer lines, those offsets must change with this number.
TEST_F(FormControlSettingsTest, WithoutTheKeysNothingIsLoggedAfterTheBanner)
{
    startedForm();
    form->show();
    EXPECT_EQ(logLines().size(), 7);
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(FormControlSettingsTest, ReadingsThatStopBringTheSafeStateAndAGoodReadingTakesOver)
{
    // Listening lets the system pick a free port, whose number goes into the settings. The
    // scripted server later opens on the same number, since the form's address is not changed
    // during the test.
    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost));
    const quint16 port = reserved.serverPort();
    reserved.close(); // nothing listens there for now: every reading fails
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(port) +
                  "\nDifferenceToTurnOn=5\nWhenReadingsStop=on\nReadingsStopSeconds=2\n");
    // The start-up commands are drained here, so the fan-on datagram checked below can come only
    // from the stop of readings.
    startedForm();
    form->show();
    LogRecorder log;
    log.attach(memo("DisplayMemo"));

    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    ASSERT_TRUE(
        log.waitFor("No reading for 2 s: fan switched ON until readings resume", 0, kHangGuardMs))
        << log.dump();
    EXPECT_GE(log.countHolding("ReasonPhrase = Connection refused"), 1);
    EXPECT_EQ(label("laFanState")->text(), "Fan: ON");
    // Exactly one command is expected: the failed readings before the limit sent nothing of their
    // own.
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    // The unit answers again: the next reading decides (equal readings: off).
    Http server(port);
    // Repeat mode goes on reading while the test waits, so there are far more answers than the one
    // needed. Equal readings differ by 0, which is not above 5, so the fan goes off.
    for (int i = 0; i < 50; ++i)
        server.answer({Http::send(Http::readings("70.0", "70.0")), Http::close()});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return label("laFanState")->text() == "Fan: OFF"; }, kHangGuardMs));
    // Repeat mode is stopped before collecting, because each good reading sends a command and
    // datagrams() returns only after 200 ms of silence. How many readings fitted in is not fixed,
    // so only the first command is checked.
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    const std::vector<std::string> sent = datagrams();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), datagram(snmp::kFanOffTail));
    EXPECT_EQ(log.countHolding("No reading for 2 s"), 1) << "once";
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(FormControlSettingsTest, AChangeHeldBackIsLoggedAndTheHeldStateSent)
{
    Http server;
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                  "\nDifferenceToTurnOn=5\nMinimumSwitchSeconds=600\n");
    startedForm(); // start-up switched the fan off just now
    form->show();
    // The answer is queued before the click, which returns when the reading is done; the checks
    // can follow without a wait. The difference is 80 - 70 = 10, above 5, so the reading alone
    // would switch the fan on.
    server.answer({Http::send(Http::readings("80.0", "70.0")), Http::close()});
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    // The start-up switch began the 600 s. The exact number holds because the click follows so
    // soon that the time left still shows as 600.
    EXPECT_EQ(logLines().last(),
              "Fan stays OFF for another 600 s: at least 600 s between switches");
    EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOffTail)});
}

// Commands to one unit: a network of this test's own, where 127.0.0.2 is
// the unit and a listener on every address would hear a broadcast.
TEST_F(FormControlSettingsTest, WithAnSnmpAddressEveryCommandGoesToItAndNoneToEveryone)
{
    // The network comes first, as sockets opened earlier stay in the old one, the fixture's own
    // listener among them. The assertion ends the test if this fails, before a form can send to
    // real port 161.
    ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
    // Both listeners must exist before the form does, since its constructor already sends two
    // commands and UDP keeps nothing for a port not yet open.
    UdpListener addressed(161, std::string("127.0.0.2"));
    UdpListener everyone(161, true);
    Http server;
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                  "\nDifferenceToTurnOn=5\nSnmpAddress=127.0.0.2\n");
    // makeForm() would pass the fixture's loopback port as destination, and SnmpAddress would not
    // be put to the test.
    form = std::make_unique<TQM37f1>(); // the program's own destination
    server.answer({Http::send(Http::readings("80.0", "70.0")), Http::close()});
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    QTest::mouseClick(button("buDTROff"), Qt::LeftButton);

    std::vector<std::string> received;
    while (auto d = addressed.receive(200ms))
        received.push_back(*d);
    // The first two are the start-up commands, the third comes from the reading (80 - 70 = 10,
    // above 5) and the last from the click.
    EXPECT_EQ(received,
              (std::vector<std::string>{datagram(snmp::kFanOffTail), datagram(snmp::kDtrOnTail),
                                        datagram(snmp::kFanOnTail), datagram(snmp::kDtrOffTail)}));
    EXPECT_EQ(everyone.receive(200ms), std::nullopt) << "nothing broadcast";
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(FormControlSettingsTest, AnSnmpAddressThatIsNoAddressSendsNothingAndSaysSo)
{
    writeSettings("[Settings]\nSnmpAddress=unit.local\n");
    makeForm();
    // Start-up tries two commands, yet shows one box. The later click on a button brings a box of
    // its own, which makes two.
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "SnmpAddress=unit.local in the settings file is not a dotted "
                               "IPv4 address: no command is sent.");
    QTest::mouseClick(button("buFanOn"), Qt::LeftButton);
    EXPECT_EQ(errors.texts.size(), 2u);
    EXPECT_TRUE(datagrams().empty());
}

} // namespace
} // namespace qm37::test
