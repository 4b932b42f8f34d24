// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's two servers in this process, on loopback ports, with
// real sockets for clients: HTTP requests written byte for byte and read back
// with Beast's response parser, SNMP datagrams as QM37 sends them.
#include "unit-sim/SimulatedUnit.h"
#include "unit-sim/TemperDocument.h"
#include "unit-sim/UnitHttpServer.h"
#include "unit-sim/UnitSnmpListener.h"

#include "core/outputs/SnmpDatagram.h"
#include "tests/support/HangGuard.h"

#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <boost/beast/http.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm37::sim
{
namespace
{

namespace http = boost::beast::http;
using Response = http::response<http::string_body>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every wait for bytes, a connection or a line ends at this guard against a
// server that hangs; no wait here is meant to run out.
using test::kHangGuardMs;

// What the servers say, without the time stamps.
struct Console {
    std::vector<std::string> out;
    std::vector<std::string> err;
    // The returned sink refers to out and err of this object, so the Console must outlive the unit
    // that holds the sink and must not move meanwhile.
    SimConsole sink()
    {
        auto into = [](std::vector<std::string>& lines) {
            // The stamp "hh:mm:ss.zzz " is 13 characters long. A line shorter than that would make
            // substr throw.
            return [&lines](const std::string& line) { lines.push_back(line.substr(13)); };
        };
        return SimConsole(into(out), into(err));
    }
};

// Keep-Alive has to be asked for because HTTP/1.0 closes after each answer by default. The empty
// line ends the request, as the body has length 0.
const std::string kQM37Request =
    "POST /temper.xml HTTP/1.0\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    "Connection: Keep-Alive\r\n"
    "Content-Type: text/plain\r\n"
    "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
    "Host: 127.0.0.1\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// One client connection, driven from the test while the event loop runs the
// server.
class Client
{
  public:
    explicit Client(quint16 port)
    {
        // The server lives in this same thread, so the wait has to run the event loop; a blocking
        // wait would keep the server from working. EXPECT is used since a constructor cannot use
        // the ASSERT macros.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kHangGuardMs));
    }

    // This only queues the bytes. They leave when the next wait runs the event loop.
    void send(const std::string& bytes) { m_socket.write(bytes.data(), qint64(bytes.size())); }

    // The next complete response; nothing when the server closed the
    // connection or stopped sending before one was complete.
    std::optional<Response> response()
    {
        http::response_parser<http::string_body> parser;
        // Without eager, a call to put stops after the header; with it, the parser goes on into
        // the body with the bytes it has.
        parser.eager(true);
        for (;;) {
            boost::beast::error_code ec;
            while (!m_buffer.empty() && !parser.is_done()) {
                // Only the bytes the parser used are removed. What follows a complete response
                // stays in m_buffer for the next call, so several responses can be read from one
                // connection.
                const std::size_t used =
                    parser.put(boost::asio::buffer(m_buffer.data(), m_buffer.size()), ec);
                m_buffer.erase(0, used);
                // need_more is no fault: the bytes so far are valid but incomplete, so the loop
                // goes back to wait for others. Any other error means a broken response.
                if (ec == http::error::need_more)
                    break;
                if (ec)
                    return std::nullopt;
            }
            if (parser.is_done())
                return parser.release();
            if (!waitForBytes()) {
                // A response without a length ends when the connection closes, so the parser is
                // told of the end and may then count it as complete. If it was cut short, put_eof
                // reports an error and the caller gets nothing.
                parser.put_eof(ec);
                if (!ec && parser.is_done())
                    return parser.release();
                return std::nullopt;
            }
        }
    }

    // Everything until the server closes the connection.
    std::string untilClosed()
    {
        while (waitForBytes()) {
        }
        // The buffer is handed over and left empty, so it includes bytes received earlier but not
        // yet taken by response().
        return std::exchange(m_buffer, {});
    }

    bool closedByServer()
    {
        return QTest::qWaitFor(
            [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, kHangGuardMs);
    }

  private:
    // False when the connection closed, or nothing came before the guard ran out.
    bool waitForBytes()
    {
        (void)QTest::qWaitFor(
            [&] {
                // A closed connection ends the wait too; otherwise each early close would cost the
                // full guard time.
                return m_socket.bytesAvailable() > 0 ||
                       m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            kHangGuardMs);
        // Bytes that arrived just before the close are still read and give true. Only the next
        // call, finding nothing more, gives false.
        const QByteArray bytes = m_socket.readAll();
        m_buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return !bytes.isEmpty();
    }

    QTcpSocket m_socket;
    std::string m_buffer;
};

class UnitHttpServerTest : public ::testing::Test
{
  protected:
    // A server with fixed readings and the given faults, on a free port.
    quint16 start(HttpFaults faults = {})
    {
        // A second call in one test replaces the server while m_unit and m_console stay, so
        // console lines add up across servers.
        m_server = std::make_unique<UnitHttpServer>(m_unit, std::move(faults));
        QString error;
        // Port 0 lets the system choose a free port, which is why callers must use the returned
        // number.
        EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        return m_server->port();
    }

    const Readings m_readings{74.5, 70.0};
    Console m_console;
    // Members are built in the order written, so the readings and the console exist before the
    // unit uses them, and the server, declared last, is destroyed before the unit it refers to.
    SimulatedUnit m_unit{UnitModel(m_readings), m_console.sink()};
    std::unique_ptr<UnitHttpServer> m_server;
};

TEST_F(UnitHttpServerTest, AnswersQM37sRequestAndKeepsTheConnectionAsAsked)
{
    Client client(start());
    // The second round uses the same connection, which proves that it was really kept open and not
    // only promised in the header.
    for (int round = 0; round < 2; ++round) {
        client.send(kQM37Request);
        const std::optional<Response> response = client.response();
        ASSERT_TRUE(response) << "round " << round;
        EXPECT_EQ(response->result_int(), 200);
        // Beast writes the version as major times ten plus minor, so 10 is HTTP/1.0, the version
        // QM37 asked with.
        EXPECT_EQ(response->version(), 10);
        EXPECT_EQ((*response)[http::field::content_type], "text/xml");
        EXPECT_EQ((*response)[http::field::connection], "keep-alive");
        EXPECT_EQ(response->body(), temperDocument(m_readings));
    }
    EXPECT_THAT(m_console.out,
                ElementsAre("served POST /temper.xml from 127.0.0.1: 74.5 and 70.0 deg F",
                            "served POST /temper.xml from 127.0.0.1: 74.5 and 70.0 deg F"));
}

// Readings with a step, as the benchmarks use them: every document differs
// from the one before, and the readings turn back after 20 documents instead
// of running away.
TEST(UnitHttpServerWalkTest, ReadingsWithAStepMoveWithEachDocumentServed)
{
    Console console;
    SimulatedUnit unit(UnitModel(Readings{75.5, 70.0}, 0.1), console.sink());
    UnitHttpServer server(unit, {});
    QString error;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    Client client(server.port());
    std::vector<std::string> bodies;
    // The loop fetches one document more than a full walk out and back, so the last one can be
    // compared with the first.
    for (int document = 0; document <= 2 * UnitModel::kWalkDocuments; ++document) {
        client.send(kQM37Request);
        const std::optional<Response> response = client.response();
        ASSERT_TRUE(response) << "document " << document;
        bodies.push_back(response->body());
        if (document > 0) {
            EXPECT_NE(bodies[document], bodies[document - 1]) << "document " << document;
        }
    }
    // Each document moves sensor 1 up by 0.1 and sensor 2 down by 0.1. After 20 steps 75.5 and
    // 70.0 have become 77.5 and 68.0, and 20 steps more lead back to the start.
    EXPECT_EQ(bodies[1], temperDocument(Readings{75.6, 69.9}));
    EXPECT_EQ(bodies[UnitModel::kWalkDocuments], temperDocument(Readings{77.5, 68.0}));
    EXPECT_EQ(bodies[2 * UnitModel::kWalkDocuments], bodies[0]);
    EXPECT_EQ(console.out[1], "served POST /temper.xml from 127.0.0.1: 75.6 and 69.9 deg F");
}

TEST_F(UnitHttpServerTest, ClosesAfterTheAnswerUnlessKeepAliveIsAsked)
{
    const quint16 port = start();
    // The first request closes because HTTP/1.0 does so by default, the second because it asks for
    // it although HTTP/1.1 would keep the connection. The second also shows that a query after the
    // path does not change the page found.
    for (const std::string request :
         {"GET /temper.xml HTTP/1.0\r\n\r\n", "GET /temper.xml?x=1 HTTP/1.1\r\nHost: a\r\n"
                                              "Connection: close\r\n\r\n"}) {
        Client client(port);
        client.send(request);
        const std::optional<Response> response = client.response();
        ASSERT_TRUE(response) << request;
        EXPECT_EQ(response->body(), temperDocument(m_readings));
        EXPECT_TRUE(client.closedByServer()) << request;
    }
}

TEST_F(UnitHttpServerTest, RefusesOtherPagesMethodsAndBadRequestsAndGoesOn)
{
    const quint16 port = start();
    struct Case {
        std::string request;
        int status;
    };
    for (const Case& c :
         {Case{"GET /index.html HTTP/1.0\r\n\r\n", 404},
          Case{"DELETE /temper.xml HTTP/1.0\r\n\r\n", 405}, Case{"\x01\x02 nonsense\r\n\r\n", 400},
          Case{"GET /temper.xml HTTP/1.0\r\nContent-Length: x\r\n\r\n", 400}}) {
        // Each bad request has a connection of its own, so no case depends on what the server does
        // with the connection after refusing the one before.
        Client client(port);
        client.send(c.request);
        const std::optional<Response> response = client.response();
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(response->result_int(), c.status) << c.request;
    }
    EXPECT_EQ(m_console.err.size(), 4u);
    // Index 2 belongs to the third case, the bytes that are no HTTP at all, so even then the line
    // names the sender.
    EXPECT_THAT(m_console.err.at(2), HasSubstr("refused a request from 127.0.0.1"));

    Client after(port);
    after.send(kQM37Request);
    const std::optional<Response> response = after.response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 200);
}

TEST_F(UnitHttpServerTest, SendsTheDocumentInChunks)
{
    HttpFaults faults;
    faults.chunked = true;
    Client client(start(faults));
    client.send(kQM37Request);
    const std::optional<Response> response = client.response();
    ASSERT_TRUE(response);
    // The parser joins the chunks, so the body compares equal to the plain document; only
    // chunked() tells how it was sent.
    EXPECT_TRUE(response->chunked());
    EXPECT_EQ(response->body(), temperDocument(m_readings));
}

TEST_F(UnitHttpServerTest, RedirectsToTheDocumentsOtherPlace)
{
    HttpFaults faults;
    faults.redirectTo = "/sensors/now.xml";
    Client client(start(faults));
    client.send(kQM37Request);
    const std::optional<Response> moved = client.response();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->result_int(), 302);
    EXPECT_EQ((*moved)[http::field::location], "/sensors/now.xml");

    // The new place is asked for on the same connection, so this also needs the redirect to leave
    // it open. The document must come at once and not lead to another redirect.
    client.send("GET /sensors/now.xml HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const std::optional<Response> document = client.response();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->result_int(), 200);
    EXPECT_EQ(document->body(), temperDocument(m_readings));
}

TEST_F(UnitHttpServerTest, AnswersWithTheStatusItIsGiven)
{
    HttpFaults faults;
    faults.status = 503;
    Client client(start(faults));
    client.send(kQM37Request);
    const std::optional<Response> response = client.response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result_int(), 503);
    EXPECT_EQ(response->reason(), "Service Unavailable");
    // The given status changes the status line and the log line, but the document is still sent as
    // the body.
    EXPECT_EQ(response->body(), temperDocument(m_readings));
    EXPECT_THAT(m_console.out.at(0), HasSubstr(", status 503"));
}

TEST_F(UnitHttpServerTest, ClosesEarlyAfterTheBytesItIsGiven)
{
    HttpFaults wholeAnswer;
    // The limit is far above the answer's size, so the whole answer is sent and then the
    // connection closes. That gives the full byte sequence that the shortened answers are compared
    // with.
    wholeAnswer.closeAfterBytes = 100000;
    Client reference(start(wholeAnswer));
    reference.send(kQM37Request);
    const std::string complete = reference.untilClosed();
    // This keeps both the 40 and the size less 10 below inside the answer; with fewer than 10
    // bytes the unsigned subtraction would wrap round.
    ASSERT_GT(complete.size(), 100u);

    // The cuts are before the first byte, early in the answer, and 10 bytes before its end.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{40}, complete.size() - 10}) {
        HttpFaults faults;
        faults.closeAfterBytes = bytes;
        Client client(start(faults));
        client.send(kQM37Request); // asks to keep the connection, is closed all the same
        // An exact prefix can be expected because the readings are fixed, so each answer holds the
        // same bytes.
        EXPECT_EQ(client.untilClosed(), complete.substr(0, bytes));
        EXPECT_TRUE(client.closedByServer());
    }
}

TEST(UnitSnmpListenerTest, SwitchesOnQM37sCommandsAndDropsTheRestWithAReason)
{
    Console console;
    SimulatedUnit unit{UnitModel(Readings{70, 70}), console.sink()};
    UnitSnmpListener listener(unit, "lantern");
    QString error;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    QUdpSocket sender;
    // Fan on is sent twice on purpose: the second one is accepted but changes nothing, so it must
    // add no line to either list.
    for (const std::string& datagram :
         {std::string("not snmp"), snmp::setRequest("public", snmp::kFanOnTail),
          snmp::setRequest("lantern", snmp::kFanOnTail),
          snmp::setRequest("lantern", snmp::kFanOnTail),
          snmp::setRequest("lantern", snmp::kDtrOffTail)})
        sender.writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress::LocalHost,
                             listener.port());

    // The DTR command is sent last, so its line, the second one expected, shows that the datagrams
    // before it have been handled too. The lists can then be checked without another wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.out.size() >= 2; }, kHangGuardMs));
    EXPECT_THAT(console.out, ElementsAre("fan on", "DTR off"));
    ASSERT_EQ(console.err.size(), 2u);
    EXPECT_THAT(console.err[0], HasSubstr(": malformed"));
    EXPECT_THAT(console.err[1], HasSubstr(": wrong community"));
    EXPECT_EQ(unit.model().output(Output::Fan), true);
    EXPECT_EQ(unit.model().output(Output::Dtr), false);
}

} // namespace
} // namespace qm37::sim
