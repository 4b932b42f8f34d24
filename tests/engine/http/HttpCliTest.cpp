// The HTTP client against a scripted server on loopback: the bytes it sends,
// the results and events it reports, and how it fails.
#include "engine/http/HttpCli.h"
#include "tests/support/Isolation.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

// Readable failure messages for Qt's strings.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

using qm37::EHttpException;
using qm37::HttpCli;
using qm37::test::ScriptedHttpServer;
using namespace std::chrono_literals;

namespace
{

using Script = ScriptedHttpServer::Script;
using S = ScriptedHttpServer;

const QByteArray kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const QByteArray kAgent = "Mozilla/4.0 (compatible; ICS)";

QByteArray postBytes(const QByteArray& target, const QByteArray& host)
{
    return "POST " + target + " HTTP/1.0\r\nAccept: " + kAccept +
           "\r\nConnection: Keep-Alive\r\nContent-Type: text/plain\r\nUser-Agent: " + kAgent +
           "\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n";
}

QByteArray getBytes(const QByteArray& target, const QByteArray& host)
{
    return "GET " + target + " HTTP/1.0\r\nAccept: " + kAccept +
           "\r\nConnection: Keep-Alive\r\nUser-Agent: " + kAgent + "\r\nHost: " + host + "\r\n\r\n";
}

// A device that checks and counts what is written without keeping it.
class CountingDevice : public QIODevice
{
  public:
    explicit CountingDevice(QByteArray pattern) : m_pattern(std::move(pattern))
    {
        open(QIODevice::WriteOnly);
    }
    qint64 count = 0;
    qint64 largestWrite = 0;
    bool intact = true;

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (qint64 i = 0; i < size; ++i)
            intact = intact && data[i] == m_pattern[(count + i) % m_pattern.size()];
        count += size;
        largestWrite = std::max(largestWrite, size);
        return size;
    }

  private:
    QByteArray m_pattern;
};

// A device that takes capacity bytes and then no more, like a disk filling
// up: the write that reaches the end is cut short without an error (as a
// file's is), and only the next one fails and says why.
class FullDevice : public QIODevice
{
  public:
    explicit FullDevice(qint64 capacity = 0) : m_left(capacity) { open(QIODevice::WriteOnly); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        if (m_left == 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 taken = std::min(size, m_left);
        m_left -= taken;
        return taken;
    }

  private:
    qint64 m_left;
};

// The client set up as the reading cycle sets it up, with every event
// recorded and each body kept as a separate document.
class HttpCliTest : public ::testing::Test
{
  protected:
    HttpCliTest()
    {
        client.setConnection(QStringLiteral("Keep-Alive"));
        client.setContentTypePost(QStringLiteral("text/plain"));
        client.setRequestVer(QStringLiteral("1.0"));
        client.setFollowRelocation(true);
        client.setSendStream(&sendStream);
        client.setTimeout(10s);
        sendStream.open(QIODevice::ReadWrite);
        client.onCommand = [this](QObject* sender, QString& line) {
            EXPECT_EQ(sender, &client);
            commands << line;
            events << QStringLiteral("cmd> ") + line;
        };
        client.onDocBegin = [this](QObject*) {
            events << QStringLiteral("begin ") + client.docName();
            document.close();
            document.setData(QByteArray());
            document.open(QIODevice::WriteOnly);
            if (!keepOwnStream)
                client.setRcvdStream(&document);
        };
        client.onDocEnd = [this](QObject*) {
            events << QStringLiteral("end");
            documents << document.data();
            if (!keepOwnStream)
                client.setRcvdStream(nullptr);
        };
        client.onRequestDone = [this](QObject*, int rqType, quint16 errCode) {
            EXPECT_EQ(rqType, HttpCli::RequestPost);
            events << QStringLiteral("done %1").arg(errCode);
        };
    }

    // Posts to url; the reason phrase when post() throws EHttpException.
    std::optional<std::string> post(const QString& url)
    {
        client.setUrl(url);
        commands.clear();
        events.clear();
        documents.clear();
        try {
            client.post();
        } catch (const EHttpException& e) {
            return e.what();
        }
        return std::nullopt;
    }

    // The events other than the request lines.
    QStringList outcome() const { return events.filter(QRegularExpression("^(?!cmd> )")); }

    ScriptedHttpServer server;
    HttpCli client;
    QBuffer sendStream;
    QBuffer document;
    bool keepOwnStream = false;
    QStringList commands;
    QStringList events;
    QList<QByteArray> documents;
};

QByteArray hostOf(const ScriptedHttpServer& server)
{
    return "127.0.0.1:" + QByteArray::number(server.port());
}

TEST_F(HttpCliTest, SendsTheEightLinesAndReportsAnOrdinaryDocument)
{
    server.answer({S::send(S::response(200, "OK", {"Content-Type: text/xml"}, "<Temper>71.2"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    const QByteArray expected = postBytes("/temper.xml", hostOf(server));
    EXPECT_EQ(server.allRequests(), QList<QByteArray>{expected});
    QStringList lines = QString::fromLatin1(expected).split(QStringLiteral("\r\n"));
    lines.removeLast(); // the split leaves an empty text after the last CR LF
    EXPECT_EQ(commands, lines);
    EXPECT_EQ(commands.size(), 8);
    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 0"}));
    EXPECT_EQ(documents, QList<QByteArray>{"<Temper>71.2"});
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.reasonPhrase(), "OK");
    EXPECT_EQ(client.contentLength(), 12);
    EXPECT_EQ(client.contentType(), "text/xml");
    EXPECT_EQ(client.docName(), "temper.xml");
    EXPECT_EQ(client.location(), server.url("/temper.xml"));
    EXPECT_FALSE(client.busy());
}

TEST_F(HttpCliTest, SendsTheBodyOfTheSendStream)
{
    sendStream.write("a=1");
    server.answer({S::send(S::response(200, "OK"))});

    EXPECT_EQ(post(server.url("/form")), std::nullopt);

    ASSERT_EQ(server.allRequests().size(), 1);
    EXPECT_TRUE(server.allRequests()[0].endsWith("Content-Length: 3\r\n\r\na=1"));
}

// Port 80 needs a private network namespace, where binding it is allowed.
TEST_F(HttpCliTest, AUrlWithoutAPortGoesToPort80)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    ScriptedHttpServer port80(80);
    port80.answer({S::send(S::response(200, "OK"))});

    EXPECT_EQ(post(QStringLiteral("http://127.0.0.1/temper.xml")), std::nullopt);

    EXPECT_EQ(port80.allRequests(), QList<QByteArray>{postBytes("/temper.xml", "127.0.0.1")});
}

struct ResponseCase {
    const char* name;
    const char* path;
    Script script;
    std::optional<std::string> error;
    int status;
    qint64 contentLength;
    QString contentType;
    QString docName;
    QList<QByteArray> documents;
};

void PrintTo(const ResponseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ResponseTest : public HttpCliTest, public ::testing::WithParamInterface<ResponseCase>
{
};

TEST_P(ResponseTest, ReportsResultsAndDocuments)
{
    const ResponseCase& c = GetParam();
    server.answer(c.script);

    EXPECT_EQ(post(server.url(QString::fromLatin1(c.path))), c.error);

    QStringList expected;
    for (qsizetype i = 0; i < c.documents.size(); ++i)
        expected << "begin " + c.docName << "end";
    expected << "done 0";
    EXPECT_EQ(outcome(), expected);
    EXPECT_EQ(documents, c.documents);
    EXPECT_EQ(client.statusCode(), c.status);
    EXPECT_EQ(client.contentLength(), c.contentLength);
    EXPECT_EQ(client.contentType(), c.contentType);
    EXPECT_EQ(client.docName(), c.docName);
}

const QList<QByteArray> kNoDocument;

INSTANTIATE_TEST_SUITE_P(
    HttpCli, ResponseTest,
    ::testing::Values(
        ResponseCase{"LengthZero",
                     "/temper.xml",
                     {S::send(S::response(200, "OK", {"Content-Type: text/xml"}))},
                     std::nullopt,
                     200,
                     0,
                     "text/xml",
                     "temper.xml",
                     kNoDocument},
        ResponseCase{"Chunked",
                     "/temper.xml",
                     {S::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "4\r\nWiki\r\n"),
                      S::wait(50), S::send("5;x=y\r\npedia\r\n0\r\n\r\n")},
                     std::nullopt,
                     200,
                     -1,
                     "",
                     "temper.xml",
                     {"Wikipedia"}},
        // An empty chunked body split into pieces of a few bytes.
        ResponseCase{"EmptyChunkedInPieces",
                     "/temper.xml",
                     {S::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n"),
                      S::wait(30), S::send("\r"), S::wait(30), S::send("\n")},
                     std::nullopt,
                     200,
                     -1,
                     "",
                     "temper.xml",
                     kNoDocument},
        ResponseCase{"BodyUntilClose",
                     "/temper.xml",
                     {S::send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\r\n"),
                      S::wait(50), S::send("line 2"), S::close()},
                     std::nullopt,
                     200,
                     -1,
                     "text/plain",
                     "temper.xml",
                     {"line 1\r\nline 2"}},
        ResponseCase{"TextTypeInCapitals",
                     "/temper.xml",
                     {S::send(S::response(200, "OK", {"Content-Type:   TEXT/HTML; Charset=UTF-8"},
                                          "<html>"))},
                     std::nullopt,
                     200,
                     6,
                     "text/html; charset=utf-8",
                     "temper.xml",
                     {"<html>"}},
        ResponseCase{"HtmlForANameWithoutExtension",
                     "/status",
                     {S::send(S::response(200, "OK", {"Content-Type: text/html"}, "<p>"))},
                     std::nullopt,
                     200,
                     3,
                     "text/html",
                     "status.htm",
                     {"<p>"}},
        ResponseCase{"QueryPartLeftOutOfTheName",
                     "/cgi/data.xml?sensor=1/2",
                     {S::send(S::response(200, "OK", {}, "x"))},
                     std::nullopt,
                     200,
                     1,
                     "",
                     "data.xml",
                     {"x"}},
        ResponseCase{"NoContentWithoutLength",
                     "/temper.xml",
                     {S::send("HTTP/1.1 204 No Content\r\n\r\n")},
                     std::nullopt,
                     204,
                     -1,
                     "",
                     "temper.xml",
                     kNoDocument},
        ResponseCase{"InterimAnswerSkipped",
                     "/temper.xml",
                     {S::send("HTTP/1.1 100 Continue\r\n\r\n" + S::response(200, "OK", {}, "hi"))},
                     std::nullopt,
                     200,
                     2,
                     "",
                     "temper.xml",
                     {"hi"}},
        ResponseCase{"UnauthorizedCountsAsSuccess",
                     "/temper.xml",
                     {S::send(S::response(401, "Unauthorized", {}, "login"))},
                     std::nullopt,
                     401,
                     5,
                     "",
                     "temper.xml",
                     {"login"}},
        ResponseCase{
            "NotFoundKeepsItsBodyThenFails",
            "/temper.xml",
            {S::send(S::response(404, "Not Found", {"Content-Type: text/html"}, "<h1>404</h1>"))},
            "Not Found",
            404,
            12,
            "text/html",
            "temper.xml",
            {"<h1>404</h1>"}},
        ResponseCase{"ServerErrorWithoutBody",
                     "/temper.xml",
                     {S::send(S::response(503, "Service Unavailable"))},
                     "Service Unavailable",
                     503,
                     0,
                     "",
                     "temper.xml",
                     kNoDocument}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpCliTest, FollowsARelativeRedirectWithAGet)
{
    server.answer({S::send(S::response(302, "Found", {"Location: sub/"}, "moved"))});
    server.answer({S::send(S::response(200, "OK", {"Content-Type: text/html"}, "<index>"))});

    EXPECT_EQ(post(server.url("/a/temper.xml")), std::nullopt);

    EXPECT_EQ(server.allRequests(), QList<QByteArray>({postBytes("/a/temper.xml", hostOf(server)),
                                                       getBytes("/a/sub/", hostOf(server))}));
    EXPECT_EQ(commands.size(), 8 + 6);
    EXPECT_EQ(commands[8], "GET /a/sub/ HTTP/1.0");
    // The redirect's own body comes first, under the name of the first path.
    EXPECT_EQ(outcome(),
              QStringList({"begin temper.xml", "end", "begin document.htm", "end", "done 0"}));
    EXPECT_EQ(documents, QList<QByteArray>({"moved", "<index>"}));
    EXPECT_EQ(client.statusCode(), 200);
    EXPECT_EQ(client.docName(), "document.htm");
    EXPECT_EQ(client.location(), server.url("/a/sub/"));
    EXPECT_EQ(client.url(), server.url("/a/temper.xml"));
}

TEST_F(HttpCliTest, FollowsAnAbsoluteRedirectToAnotherServer)
{
    ScriptedHttpServer other;
    const QString target = other.url("/x/data.xml?raw=1");
    server.answer(
        {S::send(S::response(301, "Moved Permanently", {"Location: " + target.toLatin1()}))});
    other.answer({S::send(S::response(200, "OK", {}, "data"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(other.allRequests(), QList<QByteArray>{getBytes("/x/data.xml?raw=1", hostOf(other))});
    EXPECT_EQ(outcome(), QStringList({"begin data.xml", "end", "done 0"}));
    EXPECT_EQ(client.location(), target);
    EXPECT_EQ(client.docName(), "data.xml");
}

TEST_F(HttpCliTest, GivesUpAfterTwentyRedirects)
{
    for (int i = 0; i < 30; ++i)
        server.answer({S::send(S::response(302, "Found", {"Location: /again/"}))});

    EXPECT_EQ(post(server.url("/temper.xml")), "Too many redirects (more than 20)");

    EXPECT_EQ(server.allRequests().size(), 1 + HttpCli::MaxRedirects);
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(outcome(), QStringList({"done 3"}));
}

TEST_F(HttpCliTest, RedirectIsTheResultWhenNotFollowed)
{
    client.setFollowRelocation(false);
    server.answer({S::send(S::response(302, "Found", {"Location: /elsewhere"}))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(server.allRequests().size(), 1);
    EXPECT_EQ(client.statusCode(), 302);
}

TEST_F(HttpCliTest, KeepsTheConnectionOnlyWhenTheServerSaysKeepAlive)
{
    const struct {
        QByteArray header;
        int connections;
    } cases[] = {
        {"Connection: keep-alive", 1},
        {"Connection: Keep-Alive", 1},
        {"Connection: close", 2},
        {"X-None: 1", 2}, // HTTP/1.1 would keep it; the unit must offer it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        ScriptedHttpServer unit;
        unit.answer({S::send(S::response(200, "OK", {c.header}, "one"))});
        unit.answer({S::send(S::response(200, "OK", {c.header}, "two"))});

        EXPECT_EQ(post(unit.url("/temper.xml")), std::nullopt);
        EXPECT_EQ(post(unit.url("/temper.xml")), std::nullopt);

        EXPECT_EQ(documents, QList<QByteArray>{"two"});
        EXPECT_EQ(unit.connectionCount(), c.connections);
        EXPECT_EQ(unit.allRequests().size(), 2);
    }
}

TEST_F(HttpCliTest, RetriesOnceWhenAKeptConnectionTurnsOutClosed)
{
    server.answer({S::send(S::response(200, "OK", {"Connection: keep-alive"}, "one"))});
    server.answer({S::close()});
    server.answer({S::send(S::response(200, "OK", {}, "two"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);
    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.requests(0).size(), 2);
    EXPECT_EQ(server.requests(1), QList<QByteArray>{postBytes("/temper.xml", hostOf(server))});
    EXPECT_EQ(commands.size(), 16); // the request went out twice
    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 0"}));
    EXPECT_EQ(documents, QList<QByteArray>{"two"});
}

TEST_F(HttpCliTest, NewConnectionClosedWithoutAnswerFails)
{
    server.answer({S::close()});

    EXPECT_EQ(post(server.url("/temper.xml")),
              "Connection closed by the server without a response");

    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(outcome(), QStringList({"done 10054"}));
}

TEST_F(HttpCliTest, RefusedConnection)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    EXPECT_EQ(post(QStringLiteral("http://127.0.0.1:%1/temper.xml").arg(port)),
              "Connection refused (Error #10061)");

    EXPECT_EQ(events, QStringList({"done 10061"}));
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(client.reasonPhrase(), "Connection refused (Error #10061)");
}

// The name lookup must not leave the machine: the private namespace has no
// route out and no name server.
TEST_F(HttpCliTest, UnresolvableName)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    // Nothing answers the resolver here; let it give up after one short try.
    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    client.setTimeout(30s);

    EXPECT_EQ(post(QStringLiteral("http://qm37-unit.invalid/temper.xml")),
              "can't resolve hostname to IP address");

    EXPECT_EQ(events, QStringList({"done 11001"}));
    EXPECT_EQ(client.statusCode(), 404);
}

TEST_F(HttpCliTest, UnusableUrlsFailBeforeConnecting)
{
    for (const QString& url : {server.url("/temper.xml\r\nX-Injected: 1"),
                               QStringLiteral("http://127.0.0.1:99999/temper.xml")}) {
        SCOPED_TRACE(url.toStdString());
        const auto error = post(url);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->substr(0, 15), "can't connect: ");
        EXPECT_EQ(events, QStringList({"done 10022"}));
        EXPECT_EQ(client.statusCode(), 404);
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpCliTest, GoesThroughAProxyWhenOneIsSet)
{
    client.setProxy(QStringLiteral("127.0.0.1"));
    client.setProxyPort(QString::number(server.port()));
    server.answer({S::send(S::response(200, "OK", {}, "via"))});

    EXPECT_EQ(post(QStringLiteral("http://unit.invalid:8080/temper.xml")), std::nullopt);

    EXPECT_EQ(
        server.allRequests(),
        QList<QByteArray>{postBytes("http://unit.invalid:8080/temper.xml", "unit.invalid:8080")});
}

TEST_F(HttpCliTest, SilentServerTimesOut)
{
    client.setTimeout(300ms);
    server.answer({S::hang()});

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection timed out (Error #10060)");

    EXPECT_EQ(commands.size(), 8);
    EXPECT_EQ(outcome(), QStringList({"done 10060"}));
    EXPECT_EQ(client.statusCode(), 404);
}

TEST_F(HttpCliTest, TimeLimitCountsOnlyTimeWithoutProgress)
{
    // Each gap is far below the limit, the whole well above it.
    client.setTimeout(1000ms);
    Script slow{S::send("HTTP/1.0 200 OK\r\n\r\n")};
    for (int i = 0; i < 24; ++i)
        slow.insert(slow.end(), {S::wait(100), S::send("ab")});
    slow.push_back(S::close());
    server.answer(slow);

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(documents, QList<QByteArray>{QByteArray("ab").repeated(24)});
}

struct MalformedCase {
    const char* name;
    QByteArray bytes;
    std::string reason;
};

void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.name;
}

class MalformedResponseTest : public HttpCliTest,
                              public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P(MalformedResponseTest, FailsWithoutADocument)
{
    server.answer({S::send(GetParam().bytes), S::close()});

    const auto error = post(server.url("/temper.xml"));

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->substr(0, GetParam().reason.size()), GetParam().reason);
    EXPECT_EQ(client.statusCode(), 404);
    ASSERT_EQ(outcome().size(), 1);
    EXPECT_NE(outcome()[0], "done 0");
    EXPECT_TRUE(documents.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    HttpCli, MalformedResponseTest,
    ::testing::Values(
        MalformedCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", "Not an HTTP/1.0 or HTTP/1.1 response"},
        MalformedCase{"Http2", "HTTP/2.0 200 OK\r\nContent-Length: 1\r\n\r\nx",
                      "Not an HTTP/1.0 or HTTP/1.1 response"},
        MalformedCase{"Http09Body", "<Temper>70</Temper>\r\n\r\n",
                      "Not an HTTP/1.0 or HTTP/1.1 response"},
        MalformedCase{"BadStatus", "HTTP/1.1 2x0 OK\r\n\r\n", "Malformed HTTP response ("},
        MalformedCase{"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n",
                      "Malformed HTTP response ("},
        MalformedCase{"BadChunk",
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
                      "Malformed HTTP response ("},
        MalformedCase{"OversizedHeader",
                      "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n",
                      "Response header too large"},
        MalformedCase{"ClosedInTheHeader", "HTTP/1.1 200 OK\r\nContent-Le",
                      "Connection closed before the response header was complete"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpCliTest, BreakMidBodyClosesTheDocumentAndFails)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray received;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "0123456789"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n9\r\nfg",
         "abcdefg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer({S::send(c.bytes), S::wait(50), S::close()});

        EXPECT_EQ(post(server.url("/temper.xml")),
                  "Connection closed before the end of the document");

        EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 10054"}));
        EXPECT_EQ(documents, QList<QByteArray>{c.received});
        EXPECT_EQ(client.statusCode(), 404);
    }
}

// A reset is no end of a document, even of one whose end is its close.
TEST_F(HttpCliTest, AResetEndsNoDocument)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"ends at close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                          "<Temper>75.2</Temper>\r\n<Temper>7"},
        {"declared length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"},
        {"in the header", "HTTP/1.1 200 OK\r\nContent-Le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer({S::send(c.bytes), S::reset()});

        EXPECT_EQ(post(server.url("/temper.xml")), "Connection reset by peer (Error #10054)");

        EXPECT_EQ(outcome().last(), "done 10054");
        EXPECT_EQ(client.statusCode(), 404);
    }
    // An orderly close still ends a document that has no declared length.
    server.answer({S::send(cases[0].bytes), S::close()});
    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);
}

TEST_F(HttpCliTest, ABodyLargerThanTheLimitFails)
{
    client.setMaxDocumentSize(1000);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    for (const QByteArray& answer : {head + "Content-Length: 1001\r\n\r\n" + QByteArray(1001, 'a'),
                                     head + "\r\n" + QByteArray(5000, 'a'),
                                     head + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" +
                                         QByteArray(1000, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n"}) {
        server.answer({S::send(answer), S::hang()});

        EXPECT_EQ(post(server.url("/temper.xml")),
                  "Document larger than 1000 bytes, the most that is stored");

        EXPECT_TRUE(client.documentCut());
        EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 3"}));
        ASSERT_EQ(documents.size(), 1);
        EXPECT_LE(documents[0].size(), 1000);
    }
    // Exactly at the limit is a document.
    server.answer({S::send(head + "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'a'))});
    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);
    EXPECT_FALSE(client.documentCut());
    EXPECT_EQ(documents, QList<QByteArray>{QByteArray(1000, 'a')});
}

// However steadily the unit trickles, one exchange has an end.
TEST_F(HttpCliTest, AnExchangeHasATotalTimeLimitBesidesTheSilenceLimit)
{
    client.setTimeout(5s);
    client.setTotalTimeout(1500ms);
    Script trickle{S::send("HTTP/1.0 200 OK\r\n\r\n")};
    for (int i = 0; i < 60; ++i)
        trickle.insert(trickle.end(), {S::wait(100), S::send("x")});
    server.answer(trickle);

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection timed out (Error #10060)");

    EXPECT_EQ(outcome().last(), "done 10060");
    ASSERT_EQ(documents.size(), 1);
    EXPECT_LT(documents[0].size(), 60);
}

TEST_F(HttpCliTest, AbortDuringTheWait)
{
    server.answer({S::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"), S::hang()});
    client.onDocBegin = [this, begin = client.onDocBegin](QObject* sender) {
        begin(sender);
        QTimer::singleShot(50, &client, [this] { client.abort(); });
    };

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection aborted on request");

    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 3"}));
    EXPECT_EQ(documents, QList<QByteArray>{"01234"});
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_FALSE(client.busy());
}

// The application's own loop runs, a handler posts, and the application is
// asked to end while the request waits.
TEST_F(HttpCliTest, ApplicationEndingDuringTheWaitAbortsTheRequest)
{
    server.answer({S::hang()});
    std::optional<std::string> error;
    QTimer::singleShot(0, &client, [&] {
        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
        error = post(server.url("/temper.xml"));
    });

    QCoreApplication::exec();

    EXPECT_EQ(error, "Connection aborted on request");
    EXPECT_EQ(outcome(), QStringList({"done 3"}));
    EXPECT_EQ(client.statusCode(), 404);
}

TEST_F(HttpCliTest, CallbackExceptionEndsTheExchangeAndComesOutOfPost)
{
    for (const char* failing : {"command", "begin", "end"}) {
        SCOPED_TRACE(failing);
        ScriptedHttpServer unit;
        HttpCli fresh;
        fresh.setUrl(unit.url("/temper.xml"));
        QStringList seen;
        const auto thrower = [&](const char* which) {
            seen << which;
            if (std::string(which) == failing)
                throw std::runtime_error(std::string("Cannot create file ") + which);
        };
        fresh.onCommand = [&](QObject*, QString&) { thrower("command"); };
        fresh.onDocBegin = [&](QObject*) { thrower("begin"); };
        fresh.onDocEnd = [&](QObject*) { thrower("end"); };
        fresh.onRequestDone = [&](QObject*, int, quint16 errCode) {
            seen << QStringLiteral("done %1").arg(errCode);
        };
        unit.answer({S::send(S::response(200, "OK", {}, "body")), S::hang()});

        try {
            fresh.post();
            ADD_FAILURE() << "post() returned";
        } catch (const EHttpException& e) {
            ADD_FAILURE() << "EHttpException " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot create file ") + failing);
        }
        EXPECT_EQ(seen.last(), "done 3");
        EXPECT_EQ(seen.count("done 3"), 1);
        EXPECT_FALSE(fresh.busy());
        // What the client holds afterwards says why it failed.
        EXPECT_EQ(fresh.statusCode(), 404);
        EXPECT_EQ(fresh.reasonPhrase(), QStringLiteral("Cannot create file ") + failing);
    }

    // The client is fit for the next request afterwards.
    server.answer({S::send(S::response(200, "OK", {}, "again"))});
    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);
    EXPECT_EQ(documents, QList<QByteArray>{"again"});
}

TEST_F(HttpCliTest, DocumentThatCannotBeStoredFailsAndSaysWhy)
{
    for (const qint64 capacity : {0, 2}) {
        SCOPED_TRACE(capacity);
        FullDevice full(capacity);
        keepOwnStream = true;
        client.setRcvdStream(&full);
        server.answer({S::send(S::response(200, "OK", {}, "body")), S::hang()});

        EXPECT_EQ(post(server.url("/temper.xml")),
                  "Cannot store the document: No space left on device");

        EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 3"}));
        EXPECT_TRUE(client.documentCut());
    }
}

TEST_F(HttpCliTest, StaysResponsiveAndRefusesASecondRequestWhileWaiting)
{
    server.answer(
        {S::send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab"), S::wait(300), S::send("cd")});
    // Tried from the event loop once the body has begun, so certainly while
    // the first request waits for the rest of it.
    std::optional<std::string> refusal;
    const auto begin = client.onDocBegin;
    client.onDocBegin = [&](QObject* sender) {
        begin(sender);
        QTimer::singleShot(0, &client, [&] {
            try {
                client.post();
            } catch (const EHttpException& e) {
                refusal = e.what();
            }
        });
    };

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(refusal, "Another HTTP request is still in progress");
    EXPECT_EQ(documents, QList<QByteArray>{"abcd"});
    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 0"}));
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(HttpCliTest, LargeBodyStreamsThroughWhileEventsRun)
{
    // The largest document the client takes.
    constexpr qint64 size = HttpCli::kMaxDocumentBytes;
    const QByteArray pattern = "0123456789abcdefghijklmnopqrstuvwxyz";
    CountingDevice sink(pattern);
    keepOwnStream = true;
    client.setRcvdStream(&sink);
    server.answer(
        {S::send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"),
         S::fill(size, pattern)});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    EXPECT_EQ(post(server.url("/big.bin")), std::nullopt);

    EXPECT_EQ(sink.count, size);
    EXPECT_TRUE(sink.intact);
    EXPECT_LE(sink.largestWrite, 1024 * 1024);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(outcome(), QStringList({"begin big.bin", "end", "done 0"}));
}

} // namespace
