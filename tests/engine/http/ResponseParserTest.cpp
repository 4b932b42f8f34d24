// SPDX-License-Identifier: GPL-3.0-or-later
// The response parser fed the bytes of a response whole, in pieces, and one
// byte at a time: the same head, body and end every way, the interim answers
// passed over, and how it fails.
#include "engine/http/ResponseParser.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qm37
{

// Found by argument-dependent lookup, so failures name the status.
void PrintTo(ResponseParser::Status status, std::ostream* out);
void PrintTo(ResponseParser::Status status, std::ostream* out)
{
    // Indexed by the enum's value with no range check, so the names must stay in the order of
    // Status, and a new status needs its name here.
    const char* names[] = {"NeedMore", "Complete", "Stopped", "Malformed"};
    *out << names[static_cast<int>(status)];
}

namespace
{

using Status = ResponseParser::Status;

// What one response gave, fed in pieces of pieceSize bytes (0: whole).
struct Parsed {
    Status status = Status::NeedMore;
    ResponseParser::Head head;
    QByteArray body;
    // Counts the calls of onHeader, so that a head reported twice, or one reported for an interim
    // answer, shows up.
    int headers = 0;
    // Stays empty if onHeader never ran, which a plain bool could not tell from a response without
    // a body.
    std::optional<bool> bodyFollows;
    bool needsEof = false;
    bool unparsed = false;
    QString error;
};

// Feeds the bytes piece by piece until the parser reports anything but NeedMore; pieces after that
// are not fed. With closeAtEnd, a response still unfinished when the bytes run out is given
// finish(), as when the connection closes.
Parsed parse(const QByteArray& bytes, qsizetype pieceSize, bool closeAtEnd = false)
{
    Parsed result;
    ResponseParser parser;
    parser.onHeader = [&](bool bodyFollows) {
        ++result.headers;
        result.bodyFollows = bodyFollows;
    };
    parser.onBody = [&](QByteArrayView piece) {
        EXPECT_FALSE(piece.isEmpty());
        result.body.append(piece);
        return true;
    };
    // Size 0 makes the step the whole input, so the loop feeds once; the lower bound of 1 keeps
    // the step positive for empty input. A last piece shorter than the step is cut to fit by
    // mid().
    const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size() && result.status == Status::NeedMore; at += step)
        result.status = parser.feed(bytes.mid(at, step));
    // Read before finish(), so it tells what the parser was waiting for when the bytes ran out.
    result.needsEof = parser.needsEof();
    if (closeAtEnd && result.status == Status::NeedMore)
        result.status = parser.finish();
    result.head = parser.head();
    result.unparsed = parser.hasUnparsedBytes();
    result.error = parser.errorText();
    // Holds for every input parsed here, failed ones included: the parser's count equals the bytes
    // it handed to onBody.
    EXPECT_EQ(parser.bodySize(), result.body.size());
    return result;
}

struct ResponseCase {
    const char* name;
    QByteArray bytes;
    int status;
    QString reason;
    // The declared length, or -1 where the response declares none, as with chunked bodies.
    qint64 contentLength;
    QString contentType;
    QByteArray body;
    bool bodyFollows;
    // Used twice: it makes parse() call finish(), and it is the value expected of needsEof.
    bool endsAtClose;
};

TEST(ResponseParserTest, TheSameResponseHoweverItIsCut)
{
    const ResponseCase cases[] = {
        {"declared length",
         "HTTP/1.1 200 OK\r\nContent-Type:  Text/XML; Charset=UTF-8 \r\n"
         "Content-Length: 5\r\n\r\nhello",
         200, "OK", 5, "text/xml; charset=utf-8", "hello", true, false},
        {"chunked, with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\nX-Trailer: 1\r\n\r\n",
         200, "OK", -1, "", "Wikipedia", true, false},
        // One byte at a time this reaches the chunk header with fewer than
        // five bytes in hand, which Boost 1.74 asserts never happens.
        {"empty chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         200, "OK", -1, "", "", true, false},
        {"body to the close", "HTTP/1.0 200 Fine\r\n\r\nline 1\r\nline 2", 200, "Fine", -1, "",
         "line 1\r\nline 2", true, true},
        {"interim answers first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
         "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno",
         404, "Not Found", 2, "", "no", true, false},
        {"declared length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "OK", 0, "", "",
         false, false},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, "No Content", -1, "", "", false,
         false},
        {"not modified, with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n",
         304, "Not Modified", 10, "", "", false, false},
    };
    for (const auto& c : cases) {
        // Size 1 splits every line break and chunk header. Size 7 cuts inside the status line:
        // "HTTP/1.", then "1 200 O".
        for (const qsizetype pieceSize : {0, 1, 2, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            // Only a body that runs to the close gets finish(); the other responses must reach
            // Complete from their bytes alone.
            const Parsed parsed = parse(c.bytes, pieceSize, c.endsAtClose);
            EXPECT_EQ(parsed.status, Status::Complete);
            EXPECT_EQ(parsed.head.status, c.status);
            EXPECT_EQ(parsed.head.reason, c.reason);
            EXPECT_EQ(parsed.head.contentLength, c.contentLength);
            EXPECT_EQ(parsed.head.contentType, c.contentType);
            EXPECT_EQ(parsed.body, c.body);
            // One call even where two interim heads come before the 404.
            EXPECT_EQ(parsed.headers, 1);
            EXPECT_EQ(parsed.bodyFollows, c.bodyFollows);
            EXPECT_EQ(parsed.needsEof, c.endsAtClose);
            EXPECT_FALSE(parsed.unparsed);
        }
    }
}

TEST(ResponseParserTest, HeadersTheClientActsOn)
{
    // Each field passed in must bring its own line break, as it is pasted between the status line
    // and the length. The length of 0 lets the response complete without a body.
    const auto head = [](const QByteArray& fields) {
        return parse("HTTP/1.1 302 Found\r\n" + fields + "Content-Length: 0\r\n\r\n", 0).head;
    };
    EXPECT_EQ(head("Location:  /elsewhere/ \r\n").location, "/elsewhere/");
    EXPECT_TRUE(head("Connection: keep-alive\r\n").keepAlive);
    EXPECT_TRUE(head("Connection: KEEP-ALIVE\r\n").keepAlive);
    EXPECT_FALSE(head("Connection: close\r\n").keepAlive);
    // HTTP/1.1 keeps a connection without the header; the client does not.
    EXPECT_FALSE(head("").keepAlive);
    // Of a repeated field the last value counts, here in lower case: C/D gives c/d.
    EXPECT_EQ(head("Content-Type: a/b\r\nContent-Type: C/D\r\n").contentType, "c/d");
}

TEST(ResponseParserTest, AnyDeclaredLengthIsTaken)
{
    // Beast's own limit for a response body is 8 MB; the client sets its
    // own, so the parser must take any length (the caller cuts the body).
    const Parsed parsed = parse("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc", 0);
    // Three bytes of 2^40 have come: the parser waits for more but has already handed over those
    // three. The length also needs more than 32 bits.
    EXPECT_EQ(parsed.status, Status::NeedMore);
    EXPECT_EQ(parsed.head.contentLength, 1099511627776);
    EXPECT_EQ(parsed.body, "abc");
}

TEST(ResponseParserTest, BytesBeyondTheResponseStayUnparsed)
{
    // Must be fed whole. In single bytes, parse() would stop at the "k" that completes the body
    // and never feed the eight bytes after it, so nothing would be left unparsed.
    const Parsed parsed = parse("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1", 0);
    EXPECT_EQ(parsed.status, Status::Complete);
    EXPECT_EQ(parsed.body, "ok");
    EXPECT_TRUE(parsed.unparsed);
}

TEST(ResponseParserTest, MalformedResponses)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "Not an HTTP/1.0 or HTTP/1.1 response"},
        {"HTTP/2", "HTTP/2.0 200 OK\r\n\r\n", "Not an HTTP/1.0 or HTTP/1.1 response"},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", "Malformed HTTP response ("},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n",
         "Malformed HTTP response ("},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
         "Malformed HTTP response ("},
        {"header too large", "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n",
         "Response header too large"},
    };
    for (const auto& c : cases) {
        for (const qsizetype pieceSize : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            const Parsed parsed = parse(c.bytes, pieceSize);
            EXPECT_EQ(parsed.status, Status::Malformed);
            // Only the beginning is compared, so the detail after the opening bracket may vary.
            EXPECT_TRUE(parsed.error.startsWith(c.error)) << parsed.error.toStdString();
        }
    }
}

TEST(ResponseParserTest, AConnectionThatEndsEarlyEndsNoResponse)
{
    // The first body has 3 of its 9 bytes; the second has its last chunk but lacks the empty line
    // that ends the response. Both stay at NeedMore until finish() turns them into Malformed.
    for (const QByteArray& bytes : {QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"),
                                    QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                               "\r\n5\r\nabcde\r\n0\r\n")}) {
        SCOPED_TRACE(bytes.toStdString());
        const Parsed parsed = parse(bytes, 1, true);
        EXPECT_EQ(parsed.status, Status::Malformed);
        // A declared length or chunking marks its own end, so a close is no valid end here, unlike
        // for a body that runs to the close.
        EXPECT_FALSE(parsed.needsEof);
    }
}

TEST(ResponseParserTest, AHandlerStopsTheParser)
{
    ResponseParser parser;
    QByteArray body;
    // Returning false stops the parser inside the same feed(): "def" is already in hand but is not
    // delivered. The piece that was refused still counts, so bodySize() is 3.
    parser.onBody = [&](QByteArrayView piece) {
        body.append(piece);
        return false;
    };
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"),
              Status::Stopped);
    EXPECT_EQ(body, "abc");
    EXPECT_EQ(parser.bodySize(), 3);
}

TEST(ResponseParserTest, ParsingIsVisibleToItsHandlers)
{
    ResponseParser parser;
    // Starts empty, so the test also fails if onBody is never called.
    std::optional<bool> duringBody;
    parser.onBody = [&](QByteArrayView) {
        duringBody = parser.parsing();
        return true;
    };
    EXPECT_FALSE(parser.parsing());
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"), Status::Complete);
    EXPECT_EQ(duringBody, true);
    EXPECT_FALSE(parser.parsing());
}

} // namespace
} // namespace qm37
