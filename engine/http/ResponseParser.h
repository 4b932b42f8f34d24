// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP/1 response read with Boost.Beast's parser. It is fed the bytes as
// they arrive, in pieces of any size, and reports the status line, the few
// headers the client acts on and each piece of the body as it is parsed,
// without chunk framing; it says whether the response is complete, needs
// more bytes, or ends only with the connection. Interim answers (1xx other
// than 101) are passed over: what it reports is the answer after them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

namespace qm37
{

class ResponseParser
{
  public:
    struct Head {
        int status = 0;
        QString reason;
        qint64 contentLength = -1; // -1 when the response declares none
        QString contentType;       // without surrounding blanks, in lower case
        QString location;          // without surrounding blanks
        bool keepAlive = false;    // "Connection: keep-alive", in any letter case
    };

    enum class Status {
        NeedMore,  // everything given is parsed; the response goes on
        Complete,  // the response is whole
        Stopped,   // onBody asked to stop
        Malformed, // not a response the client can read; errorText() says why
    };

    // Called once the final answer's header is complete, before any of its
    // body; bodyFollows is false when the header rules a body out (a declared
    // length of 0, a 204 or 304 answer).
    std::function<void(bool bodyFollows)> onHeader;
    // Called with each piece of the body as it is parsed, never with an empty
    // one; returning false stops the parser.
    std::function<bool(QByteArrayView piece)> onBody;

    ResponseParser();
    ~ResponseParser();
    ResponseParser(const ResponseParser&) = delete;
    ResponseParser& operator=(const ResponseParser&) = delete;

    // Parses bytes after whatever was fed before. Not re-entrant: a handler
    // must not feed the parser it was called from (see parsing()).
    Status feed(QByteArrayView bytes);
    // The connection has ended: a body that runs to the close is complete;
    // any other response is Malformed unless it already was complete.
    Status finish();

    // Whether feed() or finish() is under way, so a handler that runs an
    // event loop of its own can tell that new bytes must wait.
    bool parsing() const { return m_parsing; }

    const Head& head() const { return m_head; }
    bool headerDone() const;
    // The body ends only when the connection does.
    bool needsEof() const;
    // Body bytes parsed so far.
    qint64 bodySize() const { return m_bodySize; }
    // Bytes fed but not yet parsed: held back, or beyond a complete response.
    bool hasUnparsedBytes() const { return !m_pending.isEmpty(); }
    QString errorText() const { return m_error; }

  private:
    class Beast;

    Status parse();
    bool isInterim() const;
    bool takeBody(const char* data, std::size_t size);

    std::unique_ptr<Beast> m_beast;
    Head m_head;
    QByteArray m_pending;
    qint64 m_bodySize = 0;
    QString m_error;
    bool m_parsing = false;
    bool m_wantsMore = false; // the last put() asked for more bytes
};

} // namespace qm37
