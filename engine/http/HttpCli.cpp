// HTTP/1 client on QTcpSocket and Boost.Beast's response parser.
#include "engine/http/HttpCli.h"

#include "core/http/HttpRequest.h"
#include "core/http/HttpTarget.h"
#include "core/platform/DocumentName.h"
#include "core/platform/SocketErrors.h"
#include "core/platform/TcpEndWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace qm37
{

// The core's table from Qt's socket errors to Windows Sockets numbers is
// keyed by the values of Qt's public enum.
static_assert(QAbstractSocket::ConnectionRefusedError == qtsocket::ConnectionRefusedError &&
              QAbstractSocket::RemoteHostClosedError == qtsocket::RemoteHostClosedError &&
              QAbstractSocket::HostNotFoundError == qtsocket::HostNotFoundError &&
              QAbstractSocket::SocketAccessError == qtsocket::SocketAccessError &&
              QAbstractSocket::SocketResourceError == qtsocket::SocketResourceError &&
              QAbstractSocket::SocketTimeoutError == qtsocket::SocketTimeoutError &&
              QAbstractSocket::DatagramTooLargeError == qtsocket::DatagramTooLargeError &&
              QAbstractSocket::NetworkError == qtsocket::NetworkError &&
              QAbstractSocket::AddressInUseError == qtsocket::AddressInUseError &&
              QAbstractSocket::SocketAddressNotAvailableError ==
                  qtsocket::SocketAddressNotAvailableError);

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace
{

// The socket keeps at most this much unread, so a large body waits in the
// unit's send queue rather than in our memory.
constexpr qint64 kReadBufferSize = 256 * 1024;
constexpr qint64 kReadChunk = 64 * 1024;
// One pass over incoming data stops after this much data or time and lets
// the event loop run before it goes on.
constexpr qint64 kSliceBytes = 256 * 1024;
constexpr qint64 kSliceMillis = 20;
// The fewest bytes that can finish a chunked body from the start of a chunk
// header: "0" CR LF CR LF.
constexpr qsizetype kShortestChunkedEnd = 5;

const QString kAbortedOnRequest = QStringLiteral("Connection aborted on request");

QString callbackErrorText(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("Aborted");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred");
    }
}

QString socketErrorReason(int winsockError)
{
    return QString::fromStdString(winsockErrorReason(winsockError));
}

} // namespace

EHttpException::EHttpException(const QString& reasonPhrase)
    : std::runtime_error(reasonPhrase.toStdString())
{
}

// Feeds one response's bytes through Beast and hands the client the status,
// the headers it cares about and each piece of the body as it is parsed.
class HttpCli::ResponseParser : public http::basic_parser<false>
{
  public:
    explicit ResponseParser(HttpCli& client) : m_client(client)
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
        m_client.m_statusCode = code;
        m_client.m_reasonPhrase = QString::fromLatin1(reason.data(), qsizetype(reason.size()));
    }

    void on_field_impl(http::field name, string_view, string_view value, error_code&) override
    {
        const QString text = QString::fromLatin1(value.data(), qsizetype(value.size()));
        switch (name) {
        case http::field::content_type:
            m_client.m_contentType = text.trimmed().toLower();
            break;
        case http::field::location:
            m_client.m_redirectTo = text.trimmed();
            break;
        case http::field::connection:
            // Only the unit's explicit offer keeps the connection, whatever
            // HTTP/1.1 would assume without one.
            m_client.m_serverKeepsAlive =
                text.trimmed().compare(QLatin1String("keep-alive"), Qt::CaseInsensitive) == 0;
            break;
        default:
            break;
        }
    }

    void on_header_impl(error_code&) override
    {
        if (const auto length = content_length())
            m_client.m_contentLength = qint64(std::min<std::uint64_t>(*length, INT64_MAX));
        if (!is_done())
            m_client.m_docName = QString::fromStdString(documentNameForContentType(
                m_client.m_docName.toStdString(), m_client.m_contentType.toStdString()));
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

    std::size_t on_body_impl(string_view body, error_code& ec) override
    {
        if (!m_client.bodyBytes(body.data(), qint64(body.size())))
            ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override
    {
        return on_body_impl(body, ec);
    }

    void on_finish_impl(error_code&) override {}

    HttpCli& m_client;
};

HttpCli::HttpCli(QObject* parent)
    : QObject(parent), m_idleTimer(new QTimer(this)), m_totalTimer(new QTimer(this))
{
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &HttpCli::onTimeout);
    m_totalTimer->setSingleShot(true);
    connect(m_totalTimer, &QTimer::timeout, this, &HttpCli::onTimeout);
}

HttpCli::~HttpCli()
{
    // Destroyed while post() waits: let it return without touching us.
    if (m_loop)
        m_loop->exit(0);
}

template <class Callback> bool HttpCli::invoke(Callback&& callback)
{
    try {
        callback();
        return true;
    } catch (...) {
        if (!m_callbackError)
            m_callbackError = std::current_exception();
        return false;
    }
}

void HttpCli::post()
{
    if (m_busy)
        throw EHttpException(QStringLiteral("Another HTTP request is still in progress"));

    m_busy = true;
    m_failed = false;
    m_errCode = 0;
    m_callbackError = nullptr;
    m_redirects = 0;
    m_documentCut = false;
    m_totalTimer->start(m_totalTimeout);

    QPointer<HttpCli> alive(this);
    QEventLoop loop;
    m_loop = &loop;
    startRequest(m_url, true);
    if (m_phase != Phase::Done) {
        loop.exec();
        if (!alive)
            throw EHttpException(kAbortedOnRequest);
        // Anything but our own end of the exchange (QCoreApplication::exit,
        // for one) means the application is ending.
        if (m_phase != Phase::Done)
            fail(kFailureStatus, kAbortedOnRequest, AbortedErrCode);
    }
    m_loop = nullptr;
    m_phase = Phase::Idle;
    m_busy = false;

    if (onRequestDone)
        onRequestDone(this, RequestPost, m_errCode);
    if (m_callbackError)
        std::rethrow_exception(std::exchange(m_callbackError, nullptr));
    if (m_failed || (m_statusCode >= 400 && m_statusCode != 401 && m_statusCode != 407))
        throw EHttpException(m_reasonPhrase);
}

void HttpCli::abort()
{
    if (m_busy)
        fail(kFailureStatus, kAbortedOnRequest, AbortedErrCode);
}

void HttpCli::startRequest(const QString& url, bool isPost)
{
    m_isPost = isPost;
    m_location = url;
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_contentLength = -1;
    m_contentType.clear();
    m_bodyReceived = false;
    m_retried = false;
    m_phase = Phase::Connecting;
    m_idleTimer->start(m_timeout);

    m_target = std::make_unique<HttpTarget>(
        HttpTarget::parse(url.toStdString(), m_proxy.toStdString(), m_proxyPort.toStdString()));
    m_docName = QString::fromStdString(documentNameFromPath(m_target->path));
    if (!m_target->error.empty()) {
        fail(kFailureStatus, QString::fromStdString(m_target->error), wsa::InvalidArgument);
        return;
    }
    if (m_socket && m_socketReusable && m_socketKey == m_target->connectionKey() &&
        m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0) {
        m_socketReused = true;
        sendRequest();
        return;
    }
    dropConnection();
    openConnection();
}

void HttpCli::openConnection()
{
    m_phase = Phase::Connecting;
    m_socketReused = false;
    m_socket = createSocket();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kReadBufferSize);
    m_socketKey = m_target->connectionKey();
    connect(m_socket, &QTcpSocket::connected, this, &HttpCli::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpCli::processIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpCli::progress);
    connect(m_socket, &QTcpSocket::hostFound, this, &HttpCli::progress);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpCli::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpCli::onDisconnected);
    // IPv4 only, like a client bound to 0.0.0.0.
    m_socket->connectToHost(QString::fromStdString(m_target->connectHost), m_target->connectPort,
                            QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

QTcpSocket* HttpCli::createSocket()
{
    return new QTcpSocket(this);
}

void HttpCli::onConnected()
{
    m_endWatch = std::make_unique<TcpEndWatch>(m_socket->socketDescriptor());
    progress();
    if (m_phase == Phase::Connecting)
        sendRequest();
}

void HttpCli::sendRequest()
{
    m_phase = Phase::Receiving;
    m_parser = std::make_unique<ResponseParser>(*this);
    m_parserWantsMore = false;
    m_input.clear();
    m_responseBytes = 0;
    m_bodyReceived = false;
    m_bodyBytes = 0;
    m_peerClosed = false;
    m_serverKeepsAlive = false;
    m_socketReusable = false;
    m_redirectTo.clear();

    QByteArray body;
    if (m_isPost && m_sendStream && m_sendStream->isOpen()) {
        if (!m_sendStream->isSequential())
            m_sendStream->seek(0);
        body = m_sendStream->readAll();
    }

    HttpRequest request;
    request.method = m_isPost ? HttpRequest::Method::Post : HttpRequest::Method::Get;
    request.target = m_target->requestTarget;
    request.version = m_requestVer.toStdString();
    request.host = m_target->hostLine();
    request.connection = m_connection.toStdString();
    request.contentType = m_contentTypePost.toStdString();
    request.cookie = m_cookie.toStdString();
    request.contentLength = std::size_t(body.size());
    QStringList lines;
    for (const std::string& line : request.lines())
        lines << QString::fromStdString(line);

    for (QString& line : lines) {
        if (onCommand && !invoke([&] { onCommand(this, line); })) {
            callbackFailed();
            return;
        }
        if (m_phase != Phase::Receiving || !m_socket)
            return; // aborted by the callback
        m_socket->write(line.toUtf8() + "\r\n");
    }
    if (!body.isEmpty())
        m_socket->write(body);
}

void HttpCli::progress()
{
    if (m_busy && m_phase != Phase::Done)
        m_idleTimer->start(m_timeout);
}

void HttpCli::scheduleProcessing()
{
    if (m_processingQueued)
        return;
    m_processingQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_processingQueued = false;
            processIncoming();
        },
        Qt::QueuedConnection);
}

void HttpCli::processIncoming()
{
    if (!m_socket)
        return;
    if (!m_busy || m_phase != Phase::Receiving) {
        // Bytes nobody asked for: the connection is out of step.
        if (m_phase != Phase::Connecting)
            m_socketReusable = false;
        return;
    }
    if (m_inParser) {
        // A callback is running an event loop of its own; go on afterwards.
        scheduleProcessing();
        return;
    }

    QElapsedTimer slice;
    slice.start();
    qint64 sliceBytes = 0;
    QTcpSocket* socket = m_socket;
    while (m_socket == socket && m_phase == Phase::Receiving) {
        const qint64 available = socket->bytesAvailable();
        if (available <= 0) {
            if (m_peerClosed)
                endOfStream();
            return;
        }
        if (sliceBytes >= kSliceBytes || slice.elapsed() >= kSliceMillis) {
            scheduleProcessing();
            return;
        }
        const QByteArray data = socket->read(std::min(available, kReadChunk));
        if (data.isEmpty())
            return;
        progress();
        sliceBytes += data.size();
        m_responseBytes += data.size();
        m_input.append(data);
        if (!feedParser())
            return;
    }
}

// Returns false when the exchange moved on (ended, or a new request began).
bool HttpCli::feedParser()
{
    while (!m_input.isEmpty()) {
        // Boost 1.74's parser asserts, in debug builds, that after asking for
        // more of a chunk header it is never given fewer than 5 bytes (a
        // wrong assertion, removed in later versions). The body cannot end
        // in fewer than that from there, so waiting for them changes nothing.
        if (m_parserWantsMore && m_input.size() < kShortestChunkedEnd &&
            m_parser->is_header_done() && m_parser->chunked())
            return true;
        error_code ec;
        m_inParser = true;
        const std::size_t used =
            m_parser->put(boost::asio::const_buffer(m_input.constData(), m_input.size()), ec);
        m_inParser = false;
        m_input.remove(0, qsizetype(used));
        m_parserWantsMore = ec == http::error::need_more;
        if (m_phase != Phase::Receiving)
            return false;
        if (ec == http::error::need_more)
            return true;
        if (ec == http::error::header_limit) {
            fail(kFailureStatus, QStringLiteral("Response header too large"), AbortedErrCode);
            return false;
        }
        if (ec == http::error::bad_version) {
            fail(kFailureStatus, QStringLiteral("Not an HTTP/1.0 or HTTP/1.1 response"),
                 AbortedErrCode);
            return false;
        }
        if (ec) {
            fail(kFailureStatus,
                 QStringLiteral("Malformed HTTP response (%1)")
                     .arg(QString::fromStdString(ec.message())),
                 AbortedErrCode);
            return false;
        }
        if (!m_parser->is_done())
            continue;
        if (m_statusCode / 100 == 1 && m_statusCode != 101) {
            // An interim answer; the real one follows.
            m_parser = std::make_unique<ResponseParser>(*this);
            m_parserWantsMore = false;
            m_bodyReceived = false;
            m_bodyBytes = 0;
            m_contentLength = -1;
            m_contentType.clear();
            m_redirectTo.clear();
            m_serverKeepsAlive = false;
            continue;
        }
        responseComplete();
        return false;
    }
    return true;
}

void HttpCli::endOfStream()
{
    if (m_responseBytes == 0) {
        // A kept connection the unit had already given up on.
        if (m_socketReused && !m_retried) {
            retryOnNewConnection();
            return;
        }
        fail(kFailureStatus, QStringLiteral("Connection closed by the server without a response"),
             wsa::ConnectionReset);
        return;
    }
    // A reset is no end of a document, whatever arrived before it.
    if (m_endWatch && m_endWatch->wasReset()) {
        fail(kFailureStatus, socketErrorReason(wsa::ConnectionReset), wsa::ConnectionReset);
        return;
    }
    if (!m_parser->is_header_done()) {
        fail(kFailureStatus,
             QStringLiteral("Connection closed before the response header was complete"),
             wsa::ConnectionReset);
        return;
    }
    error_code ec;
    m_inParser = true;
    m_parser->put_eof(ec);
    m_inParser = false;
    if (m_phase != Phase::Receiving)
        return;
    if (ec) {
        fail(kFailureStatus, QStringLiteral("Connection closed before the end of the document"),
             wsa::ConnectionReset);
        return;
    }
    responseComplete();
}

void HttpCli::retryOnNewConnection()
{
    m_retried = true;
    dropConnection();
    openConnection();
}

void HttpCli::responseComplete()
{
    closeDocument();
    if (m_phase != Phase::Receiving)
        return;

    const bool keep =
        m_serverKeepsAlive && !m_parser->need_eof() && m_input.isEmpty() && !m_peerClosed;
    if (keep)
        m_socketReusable = true;
    else
        dropConnection();

    if (m_followRelocation && m_statusCode / 100 == 3 && m_statusCode != 304 &&
        !m_redirectTo.isEmpty()) {
        if (m_redirects >= MaxRedirects) {
            fail(kFailureStatus,
                 QStringLiteral("Too many redirects (more than %1)").arg(MaxRedirects),
                 AbortedErrCode);
            return;
        }
        ++m_redirects;
        const QUrl next = QUrl(m_location).resolved(QUrl(m_redirectTo));
        startRequest(next.toString(QUrl::FullyEncoded | QUrl::RemoveFragment), false);
        return;
    }
    succeed();
}

bool HttpCli::bodyBytes(const char* data, qint64 size)
{
    if (m_phase != Phase::Receiving)
        return false;
    if (size == 0)
        return true;
    m_bodyReceived = true;
    if (!m_docOpen) {
        m_docOpen = true;
        if (onDocBegin && !invoke([this] { onDocBegin(this); })) {
            m_docOpen = false; // nothing was opened, so nothing to close
            callbackFailed();
            return false;
        }
        if (m_phase != Phase::Receiving)
            return false;
    }
    m_bodyBytes += size;
    if (m_bodyBytes > m_maxDocumentBytes) {
        m_documentCut = true;
        fail(kFailureStatus,
             QStringLiteral("Document larger than %1 bytes, the most that is stored")
                 .arg(m_maxDocumentBytes),
             AbortedErrCode);
        return false;
    }
    if (QIODevice* out = m_rcvdStream) {
        // A nearly full disk takes part of a write without an error; only the
        // next write says why.
        for (qint64 written = 0; written < size;) {
            const qint64 n = out->write(data + written, size - written);
            if (n <= 0) {
                m_documentCut = true;
                fail(kFailureStatus,
                     QStringLiteral("Cannot store the document: %1").arg(out->errorString()),
                     AbortedErrCode);
                return false;
            }
            written += n;
        }
    }
    return true;
}

void HttpCli::onSocketError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (!m_busy || m_phase == Phase::Done || m_phase == Phase::Idle) {
        m_socketReusable = false;
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && m_phase == Phase::Receiving) {
        m_peerClosed = true;
        processIncoming();
        return;
    }
    if (m_phase == Phase::Receiving && m_socketReused && m_responseBytes == 0 && !m_retried) {
        retryOnNewConnection();
        return;
    }
    if (error == QAbstractSocket::HostNotFoundError) {
        fail(kFailureStatus, QStringLiteral("can't resolve hostname to IP address"),
             wsa::HostNotFound);
        return;
    }
    const int winsock = winsockErrorFromQtSocketError(error, m_socket->errorString().toStdString());
    fail(kFailureStatus, socketErrorReason(winsock), quint16(winsock));
}

void HttpCli::onDisconnected()
{
    if (m_busy && m_phase == Phase::Receiving) {
        m_peerClosed = true;
        processIncoming();
    } else if (m_phase != Phase::Connecting) {
        m_socketReusable = false;
    }
}

void HttpCli::onTimeout()
{
    if (m_busy && m_phase != Phase::Done)
        fail(kFailureStatus, socketErrorReason(wsa::TimedOut), wsa::TimedOut);
}

void HttpCli::succeed()
{
    endExchange(0);
}

void HttpCli::fail(int status, const QString& reason, quint16 errCode)
{
    if (m_phase == Phase::Done)
        return;
    m_statusCode = status;
    m_reasonPhrase = reason;
    m_failed = true;
    closeDocument();
    dropConnection();
    endExchange(errCode);
}

void HttpCli::callbackFailed()
{
    if (m_phase == Phase::Done)
        return;
    // The client's failure status, with the callback's own words as the
    // reason, so whoever reports the failure says why.
    m_statusCode = kFailureStatus;
    m_reasonPhrase = callbackErrorText(m_callbackError);
    m_failed = true;
    closeDocument();
    dropConnection();
    endExchange(AbortedErrCode);
}

void HttpCli::endExchange(quint16 errCode)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_errCode = errCode;
    m_idleTimer->stop();
    m_totalTimer->stop();
    if (m_loop)
        m_loop->exit(0);
}

void HttpCli::closeDocument()
{
    if (!m_docOpen)
        return;
    m_docOpen = false;
    if (onDocEnd && !invoke([this] { onDocEnd(this); }))
        callbackFailed();
}

void HttpCli::dropConnection()
{
    m_socketReusable = false;
    m_endWatch.reset();
    if (!m_socket)
        return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace qm37
