// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics endpoint over real loopback connections: its answers byte for
// byte, what it says when it cannot listen, and its limits against clients
// that hold on, trickle, flood or never read, with a timer in the same
// thread standing for the thermostat.
#include "faces/metrics/MetricsServer.h"

#include "tests/faces/metrics/ConnectionFlood.h"
#include "tests/faces/metrics/RawClient.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtPrinters.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qm37::metrics
{
namespace
{

using test::RawClient;

const std::string kBody = "qm37_up 1\n";

std::string okAnswer(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

std::string plainAnswer(const std::string& status, const std::string& body,
                        const std::string& extra = {})
{
    return "HTTP/1.1 " + status +
           "\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

const std::string kNotFound = plainAnswer("404 Not Found", "Only /metrics is served here.\n");
const std::string kNotAllowed =
    plainAnswer("405 Method Not Allowed", "Only GET is answered here.\n", "Allow: GET\r\n");
const std::string kBadRequest = plainAnswer("400 Bad Request", "The request cannot be read.\n");
const std::string kHeadTooLarge = plainAnswer("431 Request Header Fields Too Large",
                                              "The request's head is larger than 8192 bytes.\n");

// A server on a free loopback port whose body is whatever the test sets.
struct Endpoint {
    std::string body = kBody;
    int scrapes = 0;
    MetricsServer server{[this] {
        ++scrapes;
        return body;
    }};
    quint16 port = server.listen(QHostAddress::LocalHost, 0) ? server.port() : 0;
};

// A GET /metrics head of exactly size bytes.
std::string headOfSize(std::size_t size)
{
    const std::string start = "GET /metrics HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'x') + end;
}

TEST(MetricsServerTest, AnswersByteForByte)
{
    Endpoint endpoint;
    ASSERT_NE(endpoint.port, 0);
    const struct {
        const char* request;
        std::string answer;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9437\r\nAccept: text/plain\r\n\r\n",
         okAnswer(kBody)},
        {"GET /metrics?debug=1 HTTP/1.0\r\n\r\n", okAnswer(kBody)},
        // A body is never read, whatever the head declares.
        {"GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", okAnswer(kBody)},
        {"GET /metrics HTTP/1.1\r\nContent-Length: 4000000000\r\n\r\n", okAnswer(kBody)},
        {"GET / HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /metrics/ HTTP/1.1\r\n\r\n", kNotFound},
        {"DELETE /other HTTP/1.1\r\n\r\n", kNotFound},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", kNotAllowed},
        {"PUT /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", kNotAllowed},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", kNotAllowed},
        {"GET /metrics\r\n\r\n", kBadRequest},
        {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", kBadRequest},
        {"\x16\x03\x01\r\n\r\n", kBadRequest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::exchange(endpoint.port, c.request), c.answer) << c.request;
    // The owner's state is asked for only what is answered with it.
    EXPECT_EQ(endpoint.scrapes, 4);
    endpoint.body = "qm37_up 0\n";
    EXPECT_EQ(test::exchange(endpoint.port, "GET /metrics HTTP/1.1\r\n\r\n"),
              okAnswer("qm37_up 0\n"));
}

TEST(MetricsServerTest, AnEndpointThatCannotListenSaysWhyOnce)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    // 192.0.2.1 is for documentation, never a local address; binding to it
    // sends nothing.
    const struct {
        QHostAddress address;
        quint16 port;
        QString message;
    } cases[] = {
        {QHostAddress::LocalHost, other.serverPort(),
         QStringLiteral("Metrics cannot be served on 127.0.0.1:%1: the port is in use by "
                        "another program")
             .arg(other.serverPort())},
        {QHostAddress("192.0.2.1"), 9437,
         "Metrics cannot be served on 192.0.2.1:9437: the address is not one of this "
         "machine's"},
    };
    for (const auto& c : cases) {
        MetricsServer server([] { return std::string(); });
        QSignalSpy errors(&server, &MetricsServer::errorOccurred);
        EXPECT_FALSE(server.listen(c.address, c.port));
        EXPECT_EQ(server.port(), 0);
        QTest::qWait(50);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), c.message);
    }
}

TEST(MetricsServerTest, SixteenConnectionsAtOnceAndNoMore)
{
    Endpoint endpoint;
    ASSERT_NE(endpoint.port, 0);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i <= MetricsServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(endpoint.port));
        ASSERT_TRUE(clients.back()->connected());
    }
    // One of the 17 is closed at once, unanswered; the other 16 are held.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(clients.begin(), clients.end(),
                               [](const auto& client) { return client->closed(); });
        },
        test::kHangGuardMs));
    std::erase_if(clients, [](const auto& client) {
        EXPECT_EQ(client->received(), "") << "an answer to a connection beyond the limit";
        return client->closed();
    });
    ASSERT_EQ(clients.size(), std::size_t(MetricsServer::kMaxConnections));
    for (const auto& client : clients) {
        ASSERT_TRUE(client->send("GET /metrics HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(client->readToEnd());
        EXPECT_EQ(client->received(), okAnswer(kBody));
    }
    // Their places are free again.
    EXPECT_EQ(test::exchange(endpoint.port, "GET /metrics HTTP/1.1\r\n\r\n"), okAnswer(kBody));
}

TEST(MetricsServerTest, ARequestHeadOfMoreThan8KiBIsRefused)
{
    Endpoint endpoint;
    ASSERT_NE(endpoint.port, 0);
    ASSERT_EQ(headOfSize(8192).size(), 8192u);
    EXPECT_EQ(test::exchange(endpoint.port, headOfSize(8192)), okAnswer(kBody));
    EXPECT_EQ(test::exchange(endpoint.port, headOfSize(8193)), kHeadTooLarge);
    EXPECT_EQ(test::exchange(endpoint.port, headOfSize(9216)), kHeadTooLarge);
    // A head that never ends is refused as soon as the limit is read, not
    // at the time limit.
    RawClient endless(endpoint.port);
    ASSERT_TRUE(endless.send(std::string(64 * 1024, 'x')));
    ASSERT_TRUE(endless.readToEnd(5000));
    EXPECT_EQ(endless.received(), kHeadTooLarge);
}

// The event loop's longest pause while the test waits, seen by a 20 ms
// timer: the thermostat's readings and the window's events wait as long.
class LoopWatch
{
  public:
    LoopWatch()
    {
        m_since.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_timer.start(20);
    }
    qint64 longestGapMs() const { return m_longest; }

  private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Sets the send buffer of this process's socket listening on port, which
// the connections it accepts inherit: a small one, so that a modest answer
// is more than the kernel takes for a client that does not read.
bool setListenerSendBuffer(quint16 port, int bytes)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening)
            return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
    }
    return false;
}

TEST(MetricsServerTest, SlowClientsAreCutAtTheirLimitsAndHoldNothingUp)
{
    // The first answer is far more than the sockets' buffers hold, so a
    // scraper that never reads it leaves most of it with the server; it is
    // made before, not by the scrape. Later answers are small.
    std::string large(1 << 20, 'x');
    const std::size_t largeSize = large.size();
    MetricsServer server([&] { return std::exchange(large, kBody); });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(setListenerSendBuffer(server.port(), 64 * 1024));
    QElapsedTimer since;
    since.start();

    LoopWatch watch;
    RawClient trickler(server.port());
    RawClient nonReader(server.port(), 4096);
    ASSERT_TRUE(nonReader.send("GET /metrics HTTP/1.1\r\n\r\n"));
    test::ConnectionFlood flood(server.port());
    // One byte a second, the request line never finished.
    const std::string request = "GET /metrics HTTP/1.1\r\n";
    std::size_t sent = 0;
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] { trickler.send(request.substr(sent++, 1)); });
    trickle.start(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trickler.closed(); }, test::kHangGuardMs));
    const qint64 trickleCut = since.elapsed();
    trickle.stop();
    // By now the one that never read has been cut too.
    QTest::qWait(500);
    const qint64 longestGap = watch.longestGapMs();
    const int floodConnections = flood.stop();

    EXPECT_EQ(trickler.received(),
              plainAnswer("408 Request Timeout", "The request took longer than 10 s.\n"));
    EXPECT_GE(trickleCut, 10000);
    EXPECT_GE(sent, 9u);
    // What reaches the one that never read is only what the sockets'
    // buffers held when the server gave up.
    ASSERT_TRUE(nonReader.readToEnd());
    EXPECT_TRUE(nonReader.received().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(nonReader.received().size(), largeSize);
    EXPECT_GT(floodConnections, 1000);
    EXPECT_LT(longestGap, 200);
    // Once the flood's connections have gone, a scraper gets its answer.
    std::string answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            answer = test::exchange(server.port(), "GET /metrics HTTP/1.1\r\n\r\n");
            return answer == okAnswer(kBody);
        },
        test::kHangGuardMs))
        << answer.substr(0, 200);
}

} // namespace
} // namespace qm37::metrics
