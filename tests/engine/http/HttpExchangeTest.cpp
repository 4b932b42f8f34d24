// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange on its own, against a scripted server on loopback: the
// signals of one start() and its single end, the document a failing begin
// handler never opened, and when a connection is kept, retried or dropped.
#include "engine/http/HttpExchange.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace qm37::test
{
namespace
{

using S = ScriptedHttpServer;
using Cause = HttpExchange::AbortCause;

// Runs an HttpExchange against a scripted server and checks which signals it sends and in what
// order. The handlers connected in the constructor turn the signals into entries in events and
// gather the body's bytes in body; run() starts a request, waits for its end and returns the
// entries for comparison. The exchange outlives a single run(), so a second run() in the same test
// can find the connection the first one left open.
class HttpExchangeTest : public ::testing::Test
{
  protected:
    HttpExchangeTest()
    {
        // The signal passes the request's lines one at a time, and the empty line closes the head,
        // so this adds one entry per request sent; a retry shows up as a second entry.
        QObject::connect(&exchange, &HttpExchange::requestLine, [this](QString& line) {
            if (line.isEmpty())
                events << QStringLiteral("request");
        });
        QObject::connect(&exchange, &HttpExchange::documentBegin,
                         [this] { events << QStringLiteral("begin"); });
        QObject::connect(&exchange, &HttpExchange::bodyData,
                         [this](QByteArrayView piece) { body.append(piece); });
        QObject::connect(&exchange, &HttpExchange::documentEnd,
                         [this] { events << QStringLiteral("end"); });
        QObject::connect(
            &exchange, &HttpExchange::finished,
            [this](int status, const QString& reason, quint16 errCode) {
                events << QStringLiteral("finished %1 %2 %3").arg(status).arg(reason).arg(errCode);
            });
    }

    // Runs one exchange for url to its end; the events it reported.
    QStringList run(const QString& url)
    {
        events.clear();
        body.clear();
        HttpExchange::Request request;
        request.url = url;
        request.header.connection = "Keep-Alive";
        exchange.start(request);
        QEventLoop loop;
        QObject::connect(&exchange, &HttpExchange::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a hang guard only
        // An exchange that ended inside start() sent finished before quit was connected, so
        // entering the loop then would wait out the full ten seconds.
        if (exchange.running())
            loop.exec();
        // If the guard ended the loop, the exchange is still running and the hang shows up here as
        // a failure.
        EXPECT_FALSE(exchange.running());
        return events;
    }

    ScriptedHttpServer server;
    HttpExchange exchange;
    QStringList events;
    QByteArray body;
};

TEST_F(HttpExchangeTest, ReportsOneAnswerAndEndsOnce)
{
    // The pause falls between the chunks of 3 and 2 bytes, so the body comes in separate sends,
    // yet begin and end must each be reported once.
    server.answer({S::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"),
                   S::wait(30), S::send("2\r\nde\r\n0\r\n\r\n")});

    EXPECT_EQ(run(server.url("/temper.xml")),
              QStringList({"request", "begin", "end", "finished 200 OK 0"}));

    EXPECT_EQ(body, "abcde");
    EXPECT_FALSE(exchange.failed());
    EXPECT_TRUE(exchange.documentReceived());
    // The results stay after the end.
    EXPECT_EQ(exchange.statusCode(), 200);
    EXPECT_EQ(exchange.docName(), "temper.xml");
}

TEST_F(HttpExchangeTest, ADocumentWhoseBeginHandlerFailedNeverBegan)
{
    const struct {
        Cause cause;
        QStringList events;
    } cases[] = {
        {Cause::HandlerFailed, {"request", "begin", "finished 404 no file 3"}},
        // Aborted for another reason while its begin is reported, the
        // document began, and its end is owed.
        {Cause::Requested, {"request", "begin", "end", "finished 404 no file 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cause));
        // The fixture's handler was connected first and so runs first: begin is in events before
        // the abort. The lambda refers to this pass's c, so it has to be disconnected before the
        // next case.
        const auto connection = QObject::connect(&exchange, &HttpExchange::documentBegin,
                                                 [&] { exchange.abort("no file", c.cause); });
        // The server keeps the connection open after its answer, so the end has to come from the
        // abort and not from a close.
        server.answer({S::send(S::response(200, "OK", {}, "body")), S::hang()});

        EXPECT_EQ(run(server.url("/temper.xml")), c.events);

        EXPECT_TRUE(body.isEmpty());
        EXPECT_TRUE(exchange.failed());
        QObject::disconnect(connection);
    }
}

TEST_F(HttpExchangeTest, ARequestLineHandlerMayChangeTheLineSent)
{
    QObject::connect(&exchange, &HttpExchange::requestLine, [](QString& line) {
        if (line.startsWith("Connection: "))
            line = QStringLiteral("Connection: close");
    });
    server.answer({S::send(S::response(200, "OK"))});

    run(server.url("/temper.xml"));

    ASSERT_EQ(server.allRequests().size(), 1);
    EXPECT_TRUE(server.allRequests()[0].contains("\r\nConnection: close\r\n"));
}

TEST_F(HttpExchangeTest, AnOfferToKeepTheConnectionCountsOnlyForAWholeAnswer)
{
    const QByteArray keep = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n";
    // connections is the server's count after two runs: 1 means the second request went over the
    // kept connection, 2 that a new one was opened for it.
    const struct {
        const char* name;
        QByteArray answer;
        int connections;
    } cases[] = {
        {"answer ends at its length", keep + "Content-Length: 2\r\n\r\nok", 1},
        // Bytes after the answer: the connection is out of step.
        {"more bytes than the answer", keep + "Content-Length: 2\r\n\r\nokHTTP/1.1", 2},
        {"answer ends at the close", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n\r\nok", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer unit;
        // The unit closes only where the answer ends at the close.
        if (c.answer.startsWith("HTTP/1.0"))
            unit.answer({S::send(c.answer), S::close()});
        else
            unit.answer({S::send(c.answer)});
        unit.answer({S::send(S::response(200, "OK", {}, "two"))});

        run(unit.url("/temper.xml"));
        EXPECT_EQ(run(unit.url("/temper.xml")),
                  QStringList({"request", "begin", "end", "finished 200 OK 0"}));

        EXPECT_EQ(body, "two");
        EXPECT_EQ(unit.connectionCount(), c.connections);
    }
}

// The first run leaves connection 1 open. The second sends its request there, is closed on without
// an answer, and sends it again on connection 2; when that closes too, the exchange gives up with
// 404 and 10054. Hence two requests in one run and two connections in all.
TEST_F(HttpExchangeTest, AKeptConnectionFoundClosedIsRetriedOnceOnly)
{
    server.answer({S::send(S::response(200, "OK", {"Connection: keep-alive"}, "one"))});
    server.answer({S::close()});
    server.answer({S::close()});

    run(server.url("/temper.xml"));
    EXPECT_EQ(run(server.url("/temper.xml")),
              QStringList({"request", "request",
                           "finished 404 Connection closed by the server without a response "
                           "10054"}));

    EXPECT_EQ(server.connectionCount(), 2);
}

} // namespace
} // namespace qm37::test
