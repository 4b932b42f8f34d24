// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against a scripted server on loopback: how it fails (no
// connection, no usable answer, a limit reached, aborted, an exception of
// its events, a full disk, destroyed), and how it keeps the event loop running meanwhile.
#include "tests/engine/http/HttpCliFixture.h"
#include "tests/support/Isolation.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTimer>

#include <cstdlib>
#include <ostream>
#include <stdexcept>

namespace qm37::test
{
namespace
{

// A device that checks and counts what is written without keeping it.
class CountingDevice : public QIODevice
{
  public:
    // The pattern must not be empty, because writeData() takes each index modulo its size.
    explicit CountingDevice(QByteArray pattern) : m_pattern(std::move(pattern))
    {
        // QIODevice refuses write() on a device that is not open, so it is opened here and can be
        // handed to the client at once.
        open(QIODevice::WriteOnly);
    }
    qint64 count = 0;
    qint64 largestWrite = 0;
    // Once false it stays false: each comparison is combined with the result so far, over all
    // writes together.
    bool intact = true;

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    // The comparison goes on from one write to the next: with a pattern of 36 bytes and 40 already
    // counted, the next byte must equal m_pattern[4].
    qint64 writeData(const char* data, qint64 size) override
    {
        for (qint64 i = 0; i < size; ++i)
            intact = intact && data[i] == m_pattern[(count + i) % m_pattern.size()];
        // Advanced only after the loop, which needs the count from before this write as the offset
        // of data[0].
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
    // With the default capacity of 0 the very first write fails.
    explicit FullDevice(qint64 capacity = 0) : m_left(capacity) { open(QIODevice::WriteOnly); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        if (m_left == 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        // With capacity 2, a write of 4 bytes returns 2 and leaves m_left at 0; the write after it
        // takes the branch above and returns -1.
        const qint64 taken = std::min(size, m_left);
        m_left -= taken;
        return taken;
    }

  private:
    qint64 m_left;
};

// This is the client's first request, so the connection can't be one kept from before, which would
// be tried a second time.
TEST_F(HttpCliTest, NewConnectionClosedWithoutAnswerFails)
{
    server.answer({S::close()});

    EXPECT_EQ(post(server.url("/temper.xml")),
              "Connection closed by the server without a response");

    EXPECT_EQ(server.connectionCount(), 1);
    // No status line ever came; 404 is what the client holds after a failure of its own.
    EXPECT_EQ(client.statusCode(), 404);
    EXPECT_EQ(outcome(), QStringList({"done 10054"}));
}

TEST_F(HttpCliTest, RefusedConnection)
{
    // Listening on port 0 lets the system pick a free port; closing the socket again leaves a
    // number on which nobody listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    EXPECT_EQ(post(QStringLiteral("http://127.0.0.1:%1/temper.xml").arg(port)),
              "Connection refused (Error #10061)");

    // The full event list is compared here, not outcome(), which would hide request lines: none
    // may be told before a connection stands.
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
    qputenv("RES_OPTIONS", "timeout:1 attempts:1");
    // Far longer than the lookup's single try, so the failure has to come from the lookup (11001)
    // and not from the client's own limit (10060).
    client.setTimeout(30s);

    EXPECT_EQ(post(QStringLiteral("http://qm37-unit.invalid/temper.xml")),
              "can't resolve hostname to IP address");

    EXPECT_EQ(events, QStringList({"done 11001"}));
    EXPECT_EQ(client.statusCode(), 404);
}

TEST_F(HttpCliTest, UnusableUrlsFailBeforeConnecting)
{
    // The first URL would smuggle a header line into the request through its CR LF; the second has
    // a port above 65535.
    for (const QString& url : {server.url("/temper.xml\r\nX-Injected: 1"),
                               QStringLiteral("http://127.0.0.1:99999/temper.xml")}) {
        SCOPED_TRACE(url.toStdString());
        const auto error = post(url);
        ASSERT_TRUE(error.has_value());
        // Only the 15 characters of the fixed beginning are compared; the detail after them is
        // left open.
        EXPECT_EQ(error->substr(0, 15), "can't connect: ");
        EXPECT_EQ(events, QStringList({"done 10022"}));
        EXPECT_EQ(client.statusCode(), 404);
    }
    // The first URL names this running server, so a count of 0 shows that it was refused before
    // any connection was made.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(HttpCliTest, SilentServerTimesOut)
{
    // Much shorter than the fixture's 10 s, so that the test need not wait that long.
    client.setTimeout(300ms);
    server.answer({S::hang()});

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection timed out (Error #10060)");

    // All eight lines of the request were told, the empty one included, so the time ran out while
    // waiting for the answer and not while connecting.
    EXPECT_EQ(commands.size(), 8);
    EXPECT_EQ(outcome(), QStringList({"done 10060"}));
    EXPECT_EQ(client.statusCode(), 404);
}

// The 24 pauses of 100 ms add up to 2.4 s against a limit of 1 s. A limit counted from the start
// of the request would cut the document off; one that starts anew with each arrival lets it
// through.
TEST_F(HttpCliTest, TimeLimitCountsOnlyTimeWithoutProgress)
{
    // Each gap is far below the limit, the whole well above it.
    client.setTimeout(1000ms);
    Script slow{S::send("HTTP/1.0 200 OK\r\n\r\n")};
    for (int i = 0; i < 24; ++i)
        slow.insert(slow.end(), {S::wait(100), S::send("ab")});
    // The header declares no length, so only this close tells the client that the document is
    // complete.
    slow.push_back(S::close());
    server.answer(slow);

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(documents, QList<QByteArray>{QByteArray("ab").repeated(24)});
}

// The reason is compared as a beginning only, so a text ending in "(" leaves the detail open. The
// name also becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct MalformedCase {
    const char* name;
    QByteArray bytes;
    std::string reason;
};

// googletest finds this through the namespace of its argument, so it must stay beside the struct;
// without it a failure would show the object's raw bytes.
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
    // The close gives the unfinished answers an end, so that they fail for their content and not
    // by the time limit.
    server.answer({S::send(GetParam().bytes), S::close()});

    const auto error = post(server.url("/temper.xml"));

    // Must stop the test when there is no error, because the next line dereferences it.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->substr(0, GetParam().reason.size()), GetParam().reason);
    EXPECT_EQ(client.statusCode(), 404);
    // A single entry means that neither "begin" nor "end" was told; the assertion also guards the
    // index below.
    ASSERT_EQ(outcome().size(), 1);
    // Which number is reported is left open; it must only differ from 0, the number of a success.
    EXPECT_NE(outcome()[0], "done 0");
    EXPECT_TRUE(documents.isEmpty());
}

// Each case spoils one thing. "Http2" is well formed except for its version, "BadLength" has a
// letter in the number, "BadChunk" gives a chunk size that is not hexadecimal, and
// "OversizedHeader" has a single field of 20000 bytes. "ClosedInTheHeader" stops in the middle of
// a field name, so the empty line that ends a header never comes.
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
    [](const auto& test) { return std::string(test.param.name); });

// A document that was begun is also ended when it breaks off, so a handler can close what it
// opened, and the bytes received so far are kept. In the chunked case the second chunk announces 9
// bytes and brings 2, which gives "abcde" plus "fg".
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
    // The first case is the delicate one: without a declared length the close is the end of the
    // document, so only the kind of close tells a whole document from a broken one. It is used
    // again below with an orderly close.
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

        // Only the last event is compared, because a reset may discard bytes that were not yet
        // read; whether a document had begun by then is not certain.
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
    // Three ways over the limit: a declared length of 1001, 5000 bytes with no length declared,
    // and chunks of 1000 (3e8 in hexadecimal) and 1, where only the second chunk goes beyond it.
    for (const QByteArray& answer : {head + "Content-Length: 1001\r\n\r\n" + QByteArray(1001, 'a'),
                                     head + "\r\n" + QByteArray(5000, 'a'),
                                     head + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" +
                                         QByteArray(1000, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n"}) {
        // The server keeps the connection open, so the client has to end the exchange by itself.
        server.answer({S::send(answer), S::hang()});

        EXPECT_EQ(post(server.url("/temper.xml")),
                  "Document larger than 1000 bytes, the most that is stored");

        EXPECT_TRUE(client.documentCut());
        EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 3"}));
        ASSERT_EQ(documents.size(), 1);
        // How much is stored before the client stops is left open, as long as it stays within the
        // limit.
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
    // The pauses of 100 ms never come near the 5 s of silence, while the whole answer would take 6
    // s. Only the total limit of 1.5 s can end this exchange.
    client.setTimeout(5s);
    client.setTotalTimeout(1500ms);
    Script trickle{S::send("HTTP/1.0 200 OK\r\n\r\n")};
    for (int i = 0; i < 60; ++i)
        trickle.insert(trickle.end(), {S::wait(100), S::send("x")});
    server.answer(trickle);

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection timed out (Error #10060)");

    EXPECT_EQ(outcome().last(), "done 10060");
    ASSERT_EQ(documents.size(), 1);
    // Fewer than the 60 bytes sent in all: the exchange ended while the server was still sending.
    EXPECT_LT(documents[0].size(), 60);
}

TEST_F(HttpCliTest, AbortDuringTheWait)
{
    // Five of ten declared bytes and then silence: the client is certain to be still waiting when
    // the abort comes.
    server.answer({S::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"), S::hang()});
    // The timer is started as the body begins, so the abort comes from the event loop inside
    // post() and not from within the event handler.
    onBegin = [this] { QTimer::singleShot(50, &client, [this] { client.abort(); }); };

    EXPECT_EQ(post(server.url("/temper.xml")), "Connection aborted on request");

    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 3"}));
    // The part received before the abort is still handed over.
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
    // Runs as soon as exec() below has started, so post() waits in a loop nested inside the
    // application's own.
    QTimer::singleShot(0, &client, [&] {
        // Must be set before post(), which does not return until the request is over.
        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
        error = post(server.url("/temper.xml"));
    });

    // Returns only after the handler above has finished, so the error is set by the time it is
    // compared, and the references the handler took are still valid.
    QCoreApplication::exec();

    EXPECT_EQ(error, "Connection aborted on request");
    EXPECT_EQ(outcome(), QStringList({"done 3"}));
    EXPECT_EQ(client.statusCode(), 404);
}

// Events whose handler of one kind throws, as the reading's does when no
// file can be created for the document.
struct ThrowingEvents final : HttpCli::Events {
    // The kind is "command", "begin" or "end"; any other text would make nothing throw.
    explicit ThrowingEvents(std::string kind) : failing(std::move(kind)) {}
    void requestLine(QString&) override { happen("command"); }
    void documentBegin() override { happen("begin"); }
    void documentEnd() override { happen("end"); }
    // Bypasses happen(), so the end of the exchange is recorded whatever kind is set to fail.
    void requestDone(quint16 errCode) override { seen << QStringLiteral("done %1").arg(errCode); }
    void happen(const char* kind)
    {
        // Recorded before the throw, so the failing event itself is seen too.
        seen << kind;
        if (kind == failing)
            throw std::runtime_error("Cannot create file " + failing);
    }

    std::string failing;
    QStringList seen;
};

TEST_F(HttpCliTest, AnEventsExceptionEndsTheExchangeAndComesOutOfPost)
{
    // The exception comes at three stages: at the first request line, before any of the body is
    // handed over, and after all of it.
    for (const char* failing : {"command", "begin", "end"}) {
        SCOPED_TRACE(failing);
        // A new server each time, so that an answer left unused in one turn can't be served in the
        // next.
        ScriptedHttpServer unit;
        // Declared before the client that refers to it, and so destroyed after it.
        ThrowingEvents thrower(failing);
        HttpCli fresh(thrower);
        fresh.setUrl(unit.url("/temper.xml"));
        unit.answer({S::send(S::response(200, "OK", {}, "body")), S::hang()});

        try {
            fresh.post();
            ADD_FAILURE() << "post() returned";
        } catch (const EHttpException& e) {
            // This handler stands first so that an EHttpException counts as a failure even if the
            // next one would match it as well: the handler's own exception must come out
            // unchanged.
            ADD_FAILURE() << "EHttpException " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot create file ") + failing);
        }
        EXPECT_EQ(thrower.seen.last(), "done 3");
        // Told once and no more, although the exchange was ended by an exception.
        EXPECT_EQ(thrower.seen.count("done 3"), 1);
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

// Its owner goes while it waits: post() comes back without touching it
// (AddressSanitizer would see a use of the freed client) and nothing more
// is told.
TEST_F(HttpCliTest, TheClientDestroyedDuringTheWait)
{
    struct DoomingEvents final : HttpCli::Events {
        void requestLine(QString&) override {}
        void documentBegin() override
        {
            seen << "begin";
            // Deleted from the event loop and not here, where the client is still in the middle of
            // its call to this handler.
            QTimer::singleShot(50, [this] { delete doomed; });
        }
        void documentEnd() override { seen << "end"; }
        void requestDone(quint16) override { seen << "done"; }
        HttpCli* doomed = nullptr;
        QStringList seen;
    } told;
    // On the heap because the timer deletes it; the test must not delete it again.
    told.doomed = new HttpCli(told);
    told.doomed->setUrl(server.url("/temper.xml"));
    server.answer({S::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"), S::hang()});

    try {
        told.doomed->post();
        ADD_FAILURE() << "post() returned";
    } catch (const EHttpException& e) {
        EXPECT_STREQ(e.what(), "Connection aborted on request");
    }

    // The recorder outlives the client, so an "end" or "done" told after the deletion would show
    // up here.
    EXPECT_EQ(told.seen, QStringList{"begin"});
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(HttpCliTest, DocumentThatCannotBeStoredFailsAndSaysWhy)
{
    // With 0 the first write is refused; with 2 the device takes "bo" of "body" and refuses the
    // rest.
    for (const qint64 capacity : {0, 2}) {
        SCOPED_TRACE(capacity);
        FullDevice full(capacity);
        // Without this the fixture's documentBegin() would put its own buffer in place of the full
        // device.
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
    // Half of the declared 4 bytes now and half after 300 ms, which leaves time for the second
    // attempt.
    server.answer(
        {S::send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab"), S::wait(300), S::send("cd")});
    // Tried from the event loop once the body has begun, so certainly while
    // the first request waits for the rest of it.
    std::optional<std::string> refusal;
    onBegin = [&] {
        // The delay of 0 ms lets documentBegin() return first; the second post() then runs from
        // the loop in which the first one waits.
        QTimer::singleShot(0, &client, [&] {
            try {
                client.post();
            } catch (const EHttpException& e) {
                // Caught inside the timer's function, since an exception must not travel through
                // Qt's event loop.
                refusal = e.what();
            }
        });
    };

    EXPECT_EQ(post(server.url("/temper.xml")), std::nullopt);

    EXPECT_EQ(refusal, "Another HTTP request is still in progress");
    EXPECT_EQ(documents, QList<QByteArray>{"abcd"});
    EXPECT_EQ(outcome(), QStringList({"begin temper.xml", "end", "done 0"}));
    // The refused attempt sent nothing and left the first request undisturbed.
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(HttpCliTest, LargeBodyStreamsThroughWhileEventsRun)
{
    // The largest document the client takes.
    constexpr qint64 size = HttpCli::kMaxDocumentBytes;
    // Its 36 bytes divide no power of two, so a lost or repeated block of such a size shifts the
    // pattern: 1024 bytes would shift it by 16.
    const QByteArray pattern = "0123456789abcdefghijklmnopqrstuvwxyz";
    CountingDevice sink(pattern);
    // Keeps the fixture from replacing the sink with its buffer, which would hold the whole body
    // in memory.
    keepOwnStream = true;
    client.setRcvdStream(&sink);
    server.answer(
        {S::send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"),
         S::fill(size, pattern)});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The timer can only fire while an event loop runs, and here that happens nowhere but inside
    // post().
    ticker.start(10);

    EXPECT_EQ(post(server.url("/big.bin")), std::nullopt);

    EXPECT_EQ(sink.count, size);
    EXPECT_TRUE(sink.intact);
    // The body must arrive in pieces of at most 1 MiB and not be gathered first and written in one
    // go.
    EXPECT_LE(sink.largestWrite, 1024 * 1024);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(outcome(), QStringList({"begin big.bin", "end", "done 0"}));
}

} // namespace
} // namespace qm37::test
