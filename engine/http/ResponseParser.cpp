// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http/ResponseParser.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qm37
{

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace
{

// The fewest bytes that can finish a chunked body from the start of a chunk
// header: "0" CR LF CR LF.
constexpr qsizetype kShortestChunkedEnd = 5;

QString latin1(string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

const error_code& stoppedByHandler()
{
    static const error_code code =
        boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
    return code;
}

} // namespace

// Beast's parser with its callbacks pointed at the owner.
class ResponseParser::Beast : public http::basic_parser<false>
{
  public:
    explicit Beast(ResponseParser& owner) : m_owner(owner)
    {
        // No limit. Not boost::none: Boost 1.74 compares a declared length
        // against an empty limit as if it were exceeded.
        body_limit(std::numeric_limits<std::uint64_t>::max());
        eager(true);
    }

  private:
    void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}

    void on_response_impl(int code, string_view reason, int version, error_code& ec) override
    {
        if (version != 10 && version != 11) {
            ec = http::error::bad_version;
            return;
        }
        m_owner.m_head.status = code;
        m_owner.m_head.reason = latin1(reason);
    }

    void on_field_impl(http::field name, string_view, string_view value, error_code&) override
    {
        Head& head = m_owner.m_head;
        switch (name) {
        case http::field::content_type:
            head.contentType = latin1(value).trimmed().toLower();
            break;
        case http::field::location:
            head.location = latin1(value).trimmed();
            break;
        case http::field::connection:
            // Only the unit's explicit offer keeps the connection, whatever
            // HTTP/1.1 would assume without one.
            head.keepAlive = latin1(value).trimmed().compare(QLatin1String("keep-alive"),
                                                             Qt::CaseInsensitive) == 0;
            break;
        default:
            break;
        }
    }

    void on_header_impl(error_code&) override
    {
        if (const auto length = content_length())
            m_owner.m_head.contentLength =
                qint64(std::min<std::uint64_t>(*length, std::numeric_limits<qint64>::max()));
        if (m_owner.onHeader && !m_owner.isInterim())
            m_owner.onHeader(!is_done());
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

    std::size_t on_body_impl(string_view body, error_code& ec) override
    {
        if (!m_owner.takeBody(body.data(), body.size()))
            ec = stoppedByHandler();
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override
    {
        return on_body_impl(body, ec);
    }

    void on_finish_impl(error_code&) override {}

    ResponseParser& m_owner;
};

ResponseParser::ResponseParser() : m_beast(std::make_unique<Beast>(*this)) {}

ResponseParser::~ResponseParser() = default;

bool ResponseParser::headerDone() const
{
    return m_beast->is_header_done();
}

bool ResponseParser::needsEof() const
{
    return m_beast->need_eof();
}

ResponseParser::Status ResponseParser::feed(QByteArrayView bytes)
{
    Q_ASSERT(!m_parsing);
    m_pending.append(bytes.data(), bytes.size());
    m_parsing = true;
    const Status status = parse();
    m_parsing = false;
    return status;
}

ResponseParser::Status ResponseParser::parse()
{
    while (!m_pending.isEmpty()) {
        // Boost 1.74's parser asserts, in debug builds, that after asking for
        // more of a chunk header it is never given fewer than 5 bytes (a
        // wrong assertion, removed in later versions). The body cannot end
        // in fewer than that from there, so waiting for them changes nothing.
        if (m_wantsMore && m_pending.size() < kShortestChunkedEnd && m_beast->is_header_done() &&
            m_beast->chunked())
            return Status::NeedMore;
        error_code ec;
        const std::size_t used =
            m_beast->put(boost::asio::const_buffer(m_pending.constData(), m_pending.size()), ec);
        m_pending.remove(0, qsizetype(used));
        m_wantsMore = ec == http::error::need_more;
        if (ec == stoppedByHandler())
            return Status::Stopped;
        if (ec == http::error::need_more)
            return Status::NeedMore;
        if (ec == http::error::header_limit) {
            m_error = QStringLiteral("Response header too large");
            return Status::Malformed;
        }
        if (ec == http::error::bad_version) {
            m_error = QStringLiteral("Not an HTTP/1.0 or HTTP/1.1 response");
            return Status::Malformed;
        }
        if (ec) {
            m_error = QStringLiteral("Malformed HTTP response (%1)")
                          .arg(QString::fromStdString(ec.message()));
            return Status::Malformed;
        }
        if (!m_beast->is_done())
            continue;
        if (isInterim()) {
            // The real answer follows.
            m_beast = std::make_unique<Beast>(*this);
            m_head = Head();
            m_wantsMore = false;
            continue;
        }
        return Status::Complete;
    }
    return m_beast->is_done() ? Status::Complete : Status::NeedMore;
}

ResponseParser::Status ResponseParser::finish()
{
    if (m_beast->is_done())
        return Status::Complete;
    error_code ec;
    m_parsing = true;
    m_beast->put_eof(ec);
    m_parsing = false;
    if (ec) {
        m_error = QStringLiteral("Connection closed before the end of the response");
        return Status::Malformed;
    }
    return Status::Complete;
}

bool ResponseParser::isInterim() const
{
    return m_head.status / 100 == 1 && m_head.status != 101;
}

bool ResponseParser::takeBody(const char* data, std::size_t size)
{
    if (size == 0)
        return true;
    m_bodySize += qint64(size);
    return !onBody || onBody(QByteArrayView(data, qsizetype(size)));
}

} // namespace qm37
