// SPDX-License-Identifier: GPL-3.0-or-later
// qm37-unit-sim --units as its own process: several units, each on its own
// loopback address with HTTP on port 80 and SNMP on port 161, driven with real
// sockets. Each test takes a loopback-only network namespace of its own, so
// it may take those ports and broadcast.
#include "core/outputs/SnmpDatagram.h"
#include "tests/support/Isolation.h"
#include "tests/unit-sim/FleetSimProcess.h"

#include <QTcpSocket>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The addresses that --units 3 takes when no first address is given, in ascending order. Tests
// index readings by position in this list, so the order matters.
const QStringList kUnits = {"127.0.1.1", "127.0.1.2", "127.0.1.3"};

// Filled only when both readings were found. The text keeps the digits as served, so a test can
// compare it with the unit's own "served" line without turning a double back into text.
struct Document {
    double sensor1 = 0;
    double sensor2 = 0;
    QString text; // as the served line gives them: "70.3 and 68.0"
};

// QM37's request to the unit at address:80; the readings of the document
// that comes back, or nothing.
std::optional<Document> readUnit(const QString& address)
{
    // Each call opens a connection of its own and drops it on return, so each successful call also
    // makes the unit write one more "served POST" line, which the tests count.
    QTcpSocket socket;
    socket.connectToHost(address, 80);
    // Blocking here without an event loop is fine because the server is another process and
    // accepts the connection by itself.
    if (!socket.waitForConnected(kHangGuardMs))
        return std::nullopt;
    // The request asks to keep the connection, so its closing cannot mark the end of the answer.
    // The wait below looks for the document's closing tag instead.
    socket.write("POST /temper.xml HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Type: "
                 "text/plain\r\nHost: " +
                 address.toLatin1() + "\r\nContent-Length: 0\r\n\r\n");
    QByteArray answer;
    // The wait runs the event loop, which lets the socket receive. The answer may come in pieces,
    // so the condition adds what has arrived on each check and searches the whole of it.
    const bool complete = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("</Corvus>\r\n");
        },
        kHangGuardMs);
    // The two Temper lines must follow each other directly. Only digits and a point are taken, so
    // a reading with a minus sign gives no match and the caller gets nothing.
    static const QRegularExpression readings("<Temper>([0-9.]+)</Temper>\r\n"
                                             "<Temper>([0-9.]+)</Temper>");
    const auto match = readings.match(QString::fromLatin1(answer));
    // Both checks count: readings that arrived in an answer cut off before its closing tag are not
    // returned.
    if (!complete || !match.hasMatch())
        return std::nullopt;
    return Document{match.captured(1).toDouble(), match.captured(2).toDouble(),
                    match.captured(1) + " and " + match.captured(2)};
}

// UDP gives no answer, so a caller has to wait for the line the unit writes about the datagram. A
// failed assertion here ends this helper only; the calling test runs on. Each call uses a new
// socket, hence a source port that cannot be known beforehand.
void sendDatagram(const std::string& datagram, const QHostAddress& to)
{
    QUdpSocket sender;
    ASSERT_EQ(sender.writeDatagram(datagram.data(), qint64(datagram.size()), to, 161),
              qint64(datagram.size()));
}

class FleetTest : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test takes port 80 or
    // broadcasts outside its own network.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(enterOwnNetwork()); }
};

TEST_F(FleetTest, EachUnitServesReadingsOfItsOwnThatMove)
{
    FleetSimProcess sim({"--units", "3"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    // The constructor returned only after the "units listening" line, so the start-up lines
    // written before it are already collected and need no further wait.
    for (const QString& unit : kUnits)
        EXPECT_THAT(sim.outOf(unit).mid(0, 2), ElementsAre("HTTP listening on " + unit + ":80",
                                                           "SNMP listening on " + unit + ":161"));
    EXPECT_EQ(sim.out().last(), "3 units listening, 127.0.1.1 to 127.0.1.3");

    // One document per unit in the order of kUnits, so that first[i] belongs to kUnits[i] in the
    // second round.
    std::vector<Document> first;
    for (const QString& unit : kUnits) {
        const std::optional<Document> document = readUnit(unit);
        ASSERT_TRUE(document) << unit.toStdString();
        first.push_back(*document);
    }
    // All three pairs are compared, since the first differing from the second and the second from
    // the third would still allow the first and third to be equal.
    EXPECT_NE(first[0].text, first[1].text);
    EXPECT_NE(first[1].text, first[2].text);
    EXPECT_NE(first[0].text, first[2].text);

    // No unit's fan has been switched on: sensor 1 warms by at least 0.2
    // degrees a second, each unit at its own pace.
    QTest::qWait(1500);
    for (qsizetype i = 0; i < kUnits.size(); ++i) {
        const std::optional<Document> later = readUnit(kUnits[i]);
        ASSERT_TRUE(later) << kUnits[i].toStdString();
        // In 1.5 seconds at 0.2 degrees a second the sensor gains 0.3. The document shows one
        // decimal, which can make the difference of two shown values up to 0.1 smaller; the 0.2
        // left still clears 0.15.
        EXPECT_GE(later->sensor1, first[size_t(i)].sensor1 + 0.15) << kUnits[i].toStdString();
        // Exact comparison of doubles works because both are parsed from served text, and equal
        // text gives equal values.
        EXPECT_EQ(later->sensor2, first[size_t(i)].sensor2) << kUnits[i].toStdString();
        // Each unit says what it served, on a line of its own.
        ASSERT_TRUE(sim.waitFor([&] { return sim.outOf(kUnits[i]).size() == 5; }));
        // Five lines are three start-up lines and one for each of the two documents, so mid(3)
        // leaves the served lines. The wait comes first because a line travels through the child's
        // output pipe and may arrive after the HTTP answer.
        EXPECT_THAT(
            sim.outOf(kUnits[i]).mid(3),
            ElementsAre("served POST /temper.xml from 127.0.0.1: " + first[size_t(i)].text +
                            " deg F",
                        "served POST /temper.xml from 127.0.0.1: " + later->text + " deg F"));
    }
    EXPECT_THAT(sim.err(), IsEmpty());
}

TEST_F(FleetTest, ACommandSentToOneUnitSwitchesThatUnitAlone)
{
    FleetSimProcess sim({"--units", "3"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    // Each unit gets a different datagram: fan on for the second, DTR off for the third, and a
    // wrong community for the first, which must leave its outputs alone.
    sendDatagram(snmp::setRequest("lantern", snmp::kFanOnTail), QHostAddress("127.0.1.2"));
    sendDatagram(snmp::setRequest("lantern", snmp::kDtrOffTail), QHostAddress("127.0.1.3"));
    sendDatagram(snmp::setRequest("public", snmp::kFanOnTail), QHostAddress("127.0.1.1"));
    // Changes come on standard output and refusals on standard error, two separate pipes, so
    // seeing one says nothing about the other and each needs its own wait.
    ASSERT_TRUE(sim.waitFor([&] { return sim.outputChanges().size() >= 2; }));
    ASSERT_TRUE(sim.waitFor([&] { return !sim.err().isEmpty(); }));
    // A document served after both changes were reported comes after any
    // line another unit would have written for them.
    ASSERT_TRUE(readUnit("127.0.1.1"));
    ASSERT_TRUE(sim.waitFor([&] { return !sim.out().filter("served POST").isEmpty(); }));

    // The order is left open because the two commands go to different units, and nothing here
    // fixes which is handled first.
    EXPECT_THAT(sim.outputChanges(),
                ::testing::UnorderedElementsAre("127.0.1.2 fan on", "127.0.1.3 DTR off"));
    ASSERT_THAT(sim.err(), SizeIs(1));
    // MatchesRegex has to match the whole text, so the sender's changing port is written as a
    // pattern and the tail as ".*".
    EXPECT_THAT(
        sim.errOf("127.0.1.1").join('\n').toStdString(),
        ::testing::MatchesRegex("ignored a datagram from 127.0.0.1:[0-9]+: wrong community: .*"));
}

TEST_F(FleetTest, ABroadcastReachesEveryUnitAndEachSaysWhatItDid)
{
    FleetSimProcess sim({"--units", "3"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    EXPECT_THAT(sim.out(), ::testing::Contains("SNMP broadcasts heard on 255.255.255.255:161, "
                                               "by every unit"));
    sendDatagram(snmp::setRequest("public", snmp::kFanOnTail), QHostAddress::Broadcast);
    sendDatagram(snmp::setRequest("lantern", snmp::kFanOnTail), QHostAddress::Broadcast);
    ASSERT_TRUE(sim.waitFor([&] { return sim.outputChanges().size() >= 3; }));
    // Two broadcasts reach three units, yet only three changes are expected: the one with the
    // wrong community switches nothing. Here the order is checked too, and it follows the
    // addresses.
    EXPECT_THAT(sim.outputChanges(),
                ElementsAre("127.0.1.1 fan on", "127.0.1.2 fan on", "127.0.1.3 fan on"));
    ASSERT_THAT(sim.err(), SizeIs(3));
    for (const QString& unit : kUnits)
        EXPECT_THAT(sim.errOf(unit).join('\n').toStdString(), HasSubstr(": wrong community: "));
}

TEST_F(FleetTest, TheUnitsEndAtTheLastLoopbackAddress)
{
    // Six units from .250 would need .250 to .255, one address too many; five end exactly at .254,
    // which the second half of the test starts.
    FleetSimProcess past({"--units", "6", "--first-address", "127.255.255.250"});
    // exitStatus() gives -1 for a process still running and -2 for a crash, so 2 also shows that
    // it ended by itself.
    EXPECT_EQ(past.exitStatus(), 2);
    EXPECT_THAT(past.err().join('\n').toStdString(),
                HasSubstr("--units 6 from 127.255.255.250 runs past 127.255.255.254, the last "
                          "loopback address"));

    FleetSimProcess fits({"--units", "5", "--first-address", "127.255.255.250"});
    ASSERT_TRUE(fits.started()) << fits.err().join('\n').toStdString();
    EXPECT_EQ(fits.out().last(), "5 units listening, 127.255.255.250 to 127.255.255.254");
    // Reading from the last unit shows that the address at the limit is served and not merely
    // announced.
    EXPECT_TRUE(readUnit("127.255.255.254"));
}

TEST_F(FleetTest, BadArgumentsAreRefusedWithWhatIsWrong)
{
    struct Case {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{"--units", "0"}, "--units needs a number of units from 1 to 1000"},
        {{"--units", "1001"}, "--units needs a number of units from 1 to 1000"},
        {{"--units", "many"}, "--units needs a number of units from 1 to 1000"},
        {{"--first-address", "127.0.2.1"}, "--first-address needs --units"},
        {{"--units", "2", "--first-address", "10.0.0.1"},
         "--first-address needs a loopback address from 127.0.0.1 to 127.255.255.254, not "
         "\"10.0.0.1\""},
        {{"--units", "2", "--first-address", "::1"},
         "--first-address needs a loopback address from 127.0.0.1 to 127.255.255.254, not "
         "\"::1\""},
        {{"--units", "2", "--http-address", "127.0.0.1"},
         "--http-address cannot be used with --units: each unit listens on its own address"},
        {{"--units", "2", "--snmp-address", "127.0.0.1"},
         "--snmp-address cannot be used with --units: each unit listens on its own address"},
        {{"--units", "2", "--snmp-port", "0"},
         "--snmp-port 0 cannot be used with --units: the units share one SNMP port number, "
         "on which a broadcast reaches them all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        FleetSimProcess sim(c.arguments);
        EXPECT_EQ(sim.exitStatus(), 2);
        ASSERT_THAT(sim.err(), SizeIs(2));
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The message may go on after the expected words.
        EXPECT_EQ(sim.err()[0].toStdString().rfind("qm37-unit-sim: " + c.message, 0), 0u)
            << sim.err()[0].toStdString();
        EXPECT_EQ(sim.err()[1], "Try qm37-unit-sim --help.");
        // Refused arguments must stop the program before it reports a single listening address.
        EXPECT_THAT(sim.out(), IsEmpty());
    }
}

TEST_F(FleetTest, WithoutTheRightToTakePort80ItSaysWhatToDo)
{
    // The unit's process without the capability that lets root take ports
    // below 1024, as an ordinary user would start it.
    FleetSimProcess sim({"--units", "2"}, {"setpriv", "--bounding-set", "-net_bind_service",
                                           "--inh-caps", "-net_bind_service", "--"});
    // Status 1 is for a start that failed while running; bad arguments end with 2.
    EXPECT_EQ(sim.exitStatus(), 1);
    // Two units were asked for but only the first is named, so the start gives up at the first
    // address it cannot take.
    EXPECT_THAT(sim.err(), ElementsAre("qm37-unit-sim: cannot listen on TCP 127.0.1.1:80: The "
                                       "address is protected (ports below 1024 need root or "
                                       "CAP_NET_BIND_SERVICE: start it inside "
                                       "tools/private-net, or choose a port from 1024)"));
    EXPECT_THAT(sim.out(), IsEmpty());
}

} // namespace
} // namespace qm37::test
