// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a scripted server on loopback: the bytes it sends,
// the results and events it reports for the answers a unit may give, the
// redirects it follows and the connections it keeps.
#include "tests/engine/http/HttpCliFixture.h"
#include "tests/support/Isolation.h"

#include <ostream>

namespace qm37::test
{
namespace
{

TEST_F(HttpCliTest, SendsTheEightLinesAndReportsAnOrdinaryDocument)
{
    // The body has 12 bytes, the number expected from contentLength() below.
    server.answer({S::send(S::response(200, "OK", {"Content-Type: text/xml"}, "<Temper>71.2"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    const QByteArray expected = postBytes("/temper.xml", hostOf(server));
    EXPECT_EQ(server.allRequests(), QList<QByteArray>{expected});
    // Seven lines of text and the empty line that closes the header, each ended by CR LF, split
    // into nine texts. Dropping the last leaves eight, so the closing empty line must be told as a
    // request line too.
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
    // Without a redirect the location is the URL that was asked for.
    EXPECT_EQ(client.location(), server.url("/temper.xml"));
    EXPECT_FALSE(client.busy());
}

TEST_F(HttpCliTest, SendsTheBodyOfTheSendStream)
{
    // Writing leaves the stream's position behind the last byte; the request must carry all three
    // bytes all the same.
    sendStream.write("a=1");
    server.answer({S::send(S::response(200, "OK"))});

    EXPECT_EQ(post(server.url("/form")), std::nullopt);

    // Stops here if no request came, because the next line takes the first one.
    ASSERT_EQ(server.allRequests().size(), 1);
    EXPECT_TRUE(server.allRequests()[0].endsWith("Content-Length: 3\r\n\r\na=1"));
}

TEST_F(HttpCliTest, AReadingGoesToTheAddressWhateverThePortBoxSays)
{
    server.answer({S::send(S::response(200, "OK", {}, "<Temper>71.2"))});
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    // Replaces what the fixture's constructor set up. The address carries the server's real port
    // and the port box a different one, so the request only arrives if the port in the address
    // wins.
    setUpReadingRequest(client, &body, QString::fromLatin1(hostOf(server)), QStringLiteral("8081"));

    // Called directly, because the fixture's post() would set a URL of its own over the one under
    // test.
    EXPECT_NO_THROW(client.post());

    EXPECT_EQ(client.url(), server.url("/temper.xml"));
    EXPECT_EQ(server.allRequests(), QList<QByteArray>{postBytes("/temper.xml", hostOf(server))});
    EXPECT_EQ(documents, QList<QByteArray>{"<Temper>71.2"});
}

// Port 80 needs a private network namespace, where binding it is allowed.
TEST_F(HttpCliTest, AUrlWithoutAPortGoesToPort80)
{
    // Must come before the server below, which binds port 80.
    QM37_REQUIRE_PRIVATE_NETWORK();
    ScriptedHttpServer port80(80);
    port80.answer({S::send(S::response(200, "OK"))});

    EXPECT_EQ(post(QStringLiteral("http://127.0.0.1/temper.xml")), std::nullopt);

    // The Host line has no ":80" when the URL names no port.
    EXPECT_EQ(port80.allRequests(), QList<QByteArray>{postBytes("/temper.xml", "127.0.0.1")});
}

// What one answer should lead to. No error means that post() returns normally, a contentLength of
// -1 that the answer declared none, and an empty list of documents that neither "begin" nor "end"
// is told.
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

// Shows a case by its name in failure messages, since its script and lists would be unreadable
// there.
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

    // The expected events follow from the documents: one "begin" and "end" for each, then the end
    // of the request.
    QStringList expected;
    for (qsizetype i = 0; i < c.documents.size(); ++i)
        expected << "begin " + c.docName << "end";
    // Zero also for the 404 and 503 answers: a complete exchange counts as done, and the refusal
    // is reported only by the exception from post().
    expected << "done 0";
    EXPECT_EQ(outcome(), expected);
    EXPECT_EQ(documents, c.documents);
    EXPECT_EQ(client.statusCode(), c.status);
    EXPECT_EQ(client.contentLength(), c.contentLength);
    EXPECT_EQ(client.contentType(), c.contentType);
    EXPECT_EQ(client.docName(), c.docName);
}

// A body of no bytes gives no document at all, not an empty one, however the answer expresses it:
// length zero, an empty chunked body or status 204.
const QList<QByteArray> kNoDocument;

// "Chunked" joins 4 and 5 bytes to "Wikipedia" and ignores the extension after the semicolon. The
// name of a document is the last part of the path once the query is cut off; otherwise the slash
// in "sensor=1/2" would make it "2". "/status" has no extension and gets .htm from its text/html
// type. The content type is reported in lower case and without leading spaces. A 401 is no error
// for post(), while 404 and 503 are, and the 404 still delivers its 12 bytes first.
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
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(HttpCliTest, FollowsARelativeRedirectWithAGet)
{
    // The answers are used in the order they are queued, one for each request.
    server.answer({S::send(S::response(302, "Found", {"Location: sub/"}, "moved"))});
    server.answer({S::send(S::response(200, "OK", {"Content-Type: text/html"}, "<index>"))});

    EXPECT_EQ(post(server.url("/a/temper.xml")), std::nullopt);

    // "sub/" replaces the last part of "/a/temper.xml", which gives "/a/sub/". The second request
    // is a GET and so has neither a Content-Type nor a Content-Length line.
    EXPECT_EQ(server.allRequests(), QList<QByteArray>({postBytes("/a/temper.xml", hostOf(server)),
                                                       getBytes("/a/sub/", hostOf(server))}));
    // The POST has 8 lines and the GET 6, the closing empty line included in both, so index 8
    // below is the first line of the GET.
    EXPECT_EQ(commands.size(), 8 + 6);
    EXPECT_EQ(commands[8], "GET /a/sub/ HTTP/1.0");
    // The redirect's own body comes first, under the name of the first path.
    EXPECT_EQ(outcome(),
              QStringList({"begin temper.xml", "end", "begin document.htm", "end", "done 0"}));
    EXPECT_EQ(documents, QList<QByteArray>({"moved", "<index>"}));
    EXPECT_EQ(client.statusCode(), 200);
    // A path ending in a slash has no last part to take a name from, so "document" is used, with
    // the extension for text/html.
    EXPECT_EQ(client.docName(), "document.htm");
    EXPECT_EQ(client.location(), server.url("/a/sub/"));
    // The location moves on with the redirect while the URL stays as it was set, so a later
    // request starts from the first address again.
    EXPECT_EQ(client.url(), server.url("/a/temper.xml"));
}

TEST_F(HttpCliTest, FollowsAnAbsoluteRedirectToAnotherServer)
{
    // A second server has a port of its own, so the client must open another connection and name
    // the new host.
    ScriptedHttpServer other;
    const QString target = other.url("/x/data.xml?raw=1");
    server.answer(
        {S::send(S::response(301, "Moved Permanently", {"Location: " + target.toLatin1()}))});
    other.answer({S::send(S::response(200, "OK", {}, "data"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    // The query part is sent along although the name of the document leaves it out.
    EXPECT_EQ(other.allRequests(), QList<QByteArray>{getBytes("/x/data.xml?raw=1", hostOf(other))});
    // The redirect has no body, so the only document is that of the second server.
    EXPECT_EQ(outcome(), QStringList({"begin data.xml", "end", "done 0"}));
    EXPECT_EQ(client.location(), target);
    EXPECT_EQ(client.docName(), "data.xml");
}

TEST_F(HttpCliTest, GivesUpAfterTwentyRedirects)
{
    // More answers than the 21 requests that can come, so it is the client's limit that ends the
    // chain and not a lack of answers.
    for (int i = 0; i < 30; ++i)
        server.answer({S::send(S::response(302, "Found", {"Location: /again/"}))});

    EXPECT_EQ(post(server.url("/temper.xml")), "Too many redirects (more than 20)");

    // The first POST and then one GET for each of the 20 redirects allowed; the redirect after
    // those is the one that fails.
    EXPECT_EQ(server.allRequests().size(), 1 + HttpCli::kMaxRedirects);
    // The 302 received last is not kept as the result: giving up counts as a failure of the
    // client.
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(outcome(), QStringList({"done 3"}));
}

TEST_F(HttpCliTest, RedirectIsTheResultWhenNotFollowed)
{
    // The redirect then counts as an ordinary result: post() returns without an error and the 302
    // stays readable.
    client.setFollowRelocation(false);
    server.answer({S::send(S::response(302, "Found", {"Location: /elsewhere"}))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(server.allRequests().size(), 1);
    EXPECT_EQ(client.statusCode(), 302);
}

TEST_F(HttpCliTest, KeepsTheConnectionOnlyWhenTheServerSaysKeepAlive)
{
    // Two requests are made in each case, so 1 connection means it was kept and 2 that it was not.
    // The value is accepted in either spelling.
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
        // A new server for each case makes the count start at 0, and no connection kept from the
        // case before can serve this one.
        ScriptedHttpServer unit;
        unit.answer({S::send(S::response(200, "OK", {c.header}, "one"))});
        unit.answer({S::send(S::response(200, "OK", {c.header}, "two"))});

        EXPECT_EQ(post(unit.url("/temper.xml")), std::nullopt);
        EXPECT_EQ(post(unit.url("/temper.xml")), std::nullopt);

        // post() clears the list first, so only the second body is left.
        EXPECT_EQ(documents, QList<QByteArray>{"two"});
        EXPECT_EQ(unit.connectionCount(), c.connections);
        EXPECT_EQ(unit.allRequests().size(), 2);
    }
}

// A server may close an idle connection just as the next request goes out. On a kept connection
// the client therefore sends the request once more over a new one; on a new connection the same
// silence is an error.
TEST_F(HttpCliTest, RetriesOnceWhenAKeptConnectionTurnsOutClosed)
{
    server.answer({S::send(S::response(200, "OK", {"Connection: keep-alive"}, "one"))});
    // Meets the second request, which arrives on the kept connection: it is read and the
    // connection closed without an answer.
    server.answer({S::close()});
    server.answer({S::send(S::response(200, "OK", {}, "two"))});

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);
    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(server.connectionCount(), 2);
    // The first connection saw the first request and the failed attempt at the second; the repeat
    // is alone on the other connection.
    EXPECT_EQ(server.requests(0).size(), 2);
    EXPECT_EQ(server.requests(1), QList<QByteArray>{postBytes("/temper.xml", hostOf(server))});
    // Two times the 8 lines; those of the first post() were cleared when the second began.
    EXPECT_EQ(commands.size(), 16); // the request went out twice
    // The failed attempt leaves no trace in the events, only its request lines.
    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 0"}));
    EXPECT_EQ(documents, QList<QByteArray>{"two"});
}

TEST_F(HttpCliTest, GoesThroughAProxyWhenOneIsSet)
{
    // The scripted server plays the proxy here.
    client.setProxy(QStringLiteral("127.0.0.1"));
    client.setProxyPort(QString::number(server.port()));
    server.answer({S::send(S::response(200, "OK", {}, "via"))});

    // This name can't be resolved, so the request only succeeds if the client connects to the
    // proxy without looking the name up.
    EXPECT_EQ(post(QStringLiteral("http://unit.invalid:8080/temper.xml")), std::nullopt);

    // A proxy needs the full URL in the request line to know where to go, while the Host line
    // names the unit and its port, not the proxy.
    EXPECT_EQ(
        server.allRequests(),
        QList<QByteArray>{postBytes("http://unit.invalid:8080/temper.xml", "unit.invalid:8080")});
}

} // namespace
} // namespace qm37::test
