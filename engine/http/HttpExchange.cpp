// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http/HttpExchange.h"

#include "core/platform/DocumentName.h"
#include "core/platform/SocketErrors.h"
#include "core/platform/TcpEndWatch.h"
#include "engine/http/ResponseParser.h"
#include "engine/http/SocketErrorReason.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace qm37
{

namespace
{

// The socket keeps at most this much unread, so a large body waits in the
// unit's send queue rather than in our memory.
constexpr qint64 kReadBufferSize = 256 * 1024;
constexpr qint64 kReadChunk = 64 * 1024;
// One pass over incoming bytes stops after this much data or time and lets
// the event loop run before it goes on.
constexpr qint64 kSliceBytes = 256 * 1024;
constexpr qint64 kSliceMillis = 20;

} // namespace

HttpExchange::HttpExchange(std::function<QTcpSocket*()> createSocket, QObject* parent)
    : QObject(parent), m_createSocket(std::move(createSocket)), m_limitTimer(new QTimer(this)),
      m_resumeTimer(new QTimer(this))
{
    newParser();
    m_limitTimer->setSingleShot(true);
    connect(m_limitTimer, &QTimer::timeout, this, &HttpExchange::checkLimits);
    m_resumeTimer->setSingleShot(true);
    m_resumeTimer->setInterval(0);
    connect(m_resumeTimer, &QTimer::timeout, this, &HttpExchange::processIncoming);
}

HttpExchange::~HttpExchange()
{
    // The socket goes with its parent, this exchange; nothing it reports on
    // the way may reach a half-destroyed exchange.
    if (m_socket)
        m_socket->disconnect(this);
}

void HttpExchange::start(Request request)
{
    Q_ASSERT(!running());
    m_request = std::move(request);
    m_redirects = 0;
    m_failure.reset();
    m_sinceStart.start();
    startRequest(m_request.url, HttpRequest::Method::Post);
}

void HttpExchange::abort(const QString& reason, AbortCause cause)
{
    if (!running())
        return;
    // A document whose begin handler failed was never opened, so no end is
    // owed for it.
    if (cause == AbortCause::HandlerFailed && m_state == State::OpeningDocument)
        m_state = State::Receiving;
    fail(reason, kAbortedErrCode, cause == AbortCause::DocumentCut);
}

void HttpExchange::startRequest(const QString& url, HttpRequest::Method method)
{
    m_state = State::Connecting;
    m_method = method;
    m_location = url;
    newParser(); // nothing of an answer until one comes
    m_sinceProgress.start();
    armLimits();

    // Repeat mode asks for the same URL every time: it is read once.
    const TargetSource source{url, m_request.proxy, m_request.proxyPort};
    if (m_targetSource != source) {
        m_target = HttpTarget::parse(url.toStdString(), m_request.proxy.toStdString(),
                                     m_request.proxyPort.toStdString());
        m_targetDocName = QString::fromStdString(documentNameFromPath(m_target.path));
        m_targetSource = source;
    }
    m_docName = m_targetDocName;
    if (!m_target.error.empty()) {
        fail(QString::fromStdString(m_target.error), wsa::InvalidArgument);
        return;
    }
    if (m_socket && m_socketKey == m_target.connectionKey() &&
        m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0) {
        sendRequest(State::AwaitingAnswerOnKept);
        return;
    }
    dropConnection();
    openConnection();
}

void HttpExchange::newParser()
{
    m_parser = std::make_unique<ResponseParser>();
    m_parser->onHeader = [this](bool bodyFollows) {
        if (bodyFollows)
            m_docName = QString::fromStdString(documentNameForContentType(
                m_docName.toStdString(), m_parser->head().contentType.toStdString()));
    };
    m_parser->onBody = [this](QByteArrayView piece) { return bodyPiece(piece); };
}

void HttpExchange::openConnection()
{
    m_state = State::Connecting;
    m_socket = m_createSocket ? m_createSocket() : new QTcpSocket;
    m_socket->setParent(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kReadBufferSize);
    m_socketKey = m_target.connectionKey();
    connect(m_socket, &QTcpSocket::connected, this, &HttpExchange::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::processIncoming);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpExchange::progress);
    connect(m_socket, &QTcpSocket::hostFound, this, &HttpExchange::progress);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::onDisconnected);
    // IPv4 only, like a client bound to 0.0.0.0.
    m_socket->connectToHost(QString::fromStdString(m_target.connectHost), m_target.connectPort,
                            QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void HttpExchange::onConnected()
{
    m_endWatch = std::make_unique<TcpEndWatch>(m_socket->socketDescriptor());
    progress();
    if (m_state == State::Connecting)
        sendRequest(State::AwaitingAnswer);
}

void HttpExchange::sendRequest(State awaiting)
{
    m_state = awaiting;
    newParser();
    HttpRequest request = m_request.header;
    request.method = m_method;
    request.target = m_target.requestTarget;
    request.host = m_target.hostLine();
    request.contentLength = std::size_t(m_request.body.size());
    // Repeat mode sends the same header every time: its lines are made once.
    if (!m_sentHeader || !(*m_sentHeader == request)) {
        m_sentLines.clear();
        m_sentBytes.clear();
        for (const std::string& text : request.lines()) {
            m_sentLines << QString::fromStdString(text);
            m_sentBytes << m_sentLines.back().toUtf8() + "\r\n";
        }
        m_sentHeader = request;
    }
    QByteArray bytes;
    for (qsizetype i = 0; i < m_sentLines.size(); ++i) {
        QString line = m_sentLines[i];
        emit requestLine(line);
        if (m_state != awaiting)
            return; // ended by a handler
        // A line no handler changed still shares its text with the one made.
        bytes += line.constData() == m_sentLines[i].constData() ? m_sentBytes[i]
                                                                : line.toUtf8() + "\r\n";
    }
    if (m_method == HttpRequest::Method::Post)
        bytes += m_request.body;
    m_socket->write(bytes);
    // Out at once, as far as the connection takes it, rather than on the
    // event loop's next turn; what it does not take goes out as it can.
    m_socket->flush();
}

void HttpExchange::progress()
{
    if (running())
        m_sinceProgress.start();
}

void HttpExchange::checkLimits()
{
    if (!running())
        return;
    // One timer for both limits, set for the nearer one and set again when
    // progress has moved that on since: progress, which comes with every
    // piece of an answer, only notes the time.
    if (limitLeft() <= 0)
        fail(socketErrorReason(wsa::TimedOut), wsa::TimedOut);
    else
        armLimits();
}

qint64 HttpExchange::limitLeft() const
{
    return std::min(m_request.silenceLimit.count() - m_sinceProgress.elapsed(),
                    m_request.totalLimit.count() - m_sinceStart.elapsed());
}

void HttpExchange::armLimits()
{
    m_limitTimer->start(std::chrono::milliseconds(std::max<qint64>(0, limitLeft())));
}

void HttpExchange::processIncoming()
{
    if (!m_socket)
        return;
    if (!receiving()) {
        // Bytes nobody asked for: a kept connection is out of step.
        if (m_state != State::Connecting)
            dropConnection();
        return;
    }
    if (m_parser->parsing()) {
        // A handler runs an event loop of its own; go on afterwards.
        m_resumeTimer->start();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    qint64 sliceBytes = 0;
    QTcpSocket* const socket = m_socket;
    while (m_socket == socket && receiving()) {
        const qint64 available = socket->bytesAvailable();
        if (available <= 0) {
            // Once the unit has closed, what it sent before is all there is.
            if (socket->state() != QAbstractSocket::ConnectedState)
                endOfStream();
            return;
        }
        if (sliceBytes >= kSliceBytes || slice.elapsed() >= kSliceMillis) {
            m_resumeTimer->start();
            return;
        }
        const QByteArray data = socket->read(std::min(available, kReadChunk));
        if (data.isEmpty())
            return;
        progress();
        sliceBytes += data.size();
        if (m_state == State::AwaitingAnswer || m_state == State::AwaitingAnswerOnKept)
            m_state = State::Receiving;
        if (!parse(data))
            return;
    }
}

// Returns false when the answer has moved on: complete, or failed.
bool HttpExchange::parse(const QByteArray& data)
{
    const ResponseParser::Status status = m_parser->feed(data);
    if (!receiving())
        return false; // ended by a handler
    switch (status) {
    case ResponseParser::Status::NeedMore:
        return true;
    case ResponseParser::Status::Complete:
        responseComplete();
        return false;
    case ResponseParser::Status::Stopped:
    case ResponseParser::Status::Malformed:
        break;
    }
    fail(m_parser->errorText(), kAbortedErrCode);
    return false;
}

bool HttpExchange::bodyPiece(QByteArrayView piece)
{
    if (!receiving())
        return false;
    if (m_state == State::Receiving) {
        m_state = State::OpeningDocument;
        emit documentBegin();
        if (m_state != State::OpeningDocument)
            return false;
        m_state = State::InDocument;
    }
    if (m_parser->bodySize() > m_request.maxDocumentBytes) {
        fail(QStringLiteral("Document larger than %1 bytes, the most that is stored")
                 .arg(m_request.maxDocumentBytes),
             kAbortedErrCode, true);
        return false;
    }
    emit bodyData(piece);
    return receiving();
}

void HttpExchange::endOfStream()
{
    if (m_state == State::AwaitingAnswerOnKept) {
        // A kept connection the unit had already given up on: once more, on
        // a new one.
        dropConnection();
        openConnection();
        return;
    }
    if (m_state == State::AwaitingAnswer) {
        fail(QStringLiteral("Connection closed by the server without a response"),
             wsa::ConnectionReset);
        return;
    }
    // A reset is no end of a document, whatever arrived before it.
    if (m_endWatch && m_endWatch->wasReset()) {
        fail(socketErrorReason(wsa::ConnectionReset), wsa::ConnectionReset);
        return;
    }
    if (!m_parser->headerDone()) {
        fail(QStringLiteral("Connection closed before the response header was complete"),
             wsa::ConnectionReset);
        return;
    }
    if (m_parser->finish() != ResponseParser::Status::Complete) {
        fail(QStringLiteral("Connection closed before the end of the document"),
             wsa::ConnectionReset);
        return;
    }
    responseComplete();
}

void HttpExchange::responseComplete()
{
    closeDocument();
    if (!receiving())
        return; // ended by the document's end handler

    const ResponseParser::Head& head = m_parser->head();
    const bool keep = head.keepAlive && !m_parser->needsEof() && !m_parser->hasUnparsedBytes() &&
                      m_socket->state() == QAbstractSocket::ConnectedState;
    if (!keep)
        dropConnection();

    if (m_request.followRelocation && head.status / 100 == 3 && head.status != 304 &&
        !head.location.isEmpty()) {
        if (m_redirects >= kMaxRedirects) {
            fail(QStringLiteral("Too many redirects (more than %1)").arg(kMaxRedirects),
                 kAbortedErrCode);
            return;
        }
        ++m_redirects;
        const QUrl next = QUrl(m_location).resolved(QUrl(head.location));
        startRequest(next.toString(QUrl::FullyEncoded | QUrl::RemoveFragment),
                     HttpRequest::Method::Get);
        return;
    }
    end(State::Succeeded);
}

void HttpExchange::onSocketError()
{
    if (!m_socket)
        return;
    if (!running()) {
        dropConnection(); // a kept connection that failed between exchanges
        return;
    }
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError && receiving()) {
        // The bytes that came before the close are still to be read.
        processIncoming();
        return;
    }
    if (m_state == State::AwaitingAnswerOnKept) {
        endOfStream();
        return;
    }
    if (error == QAbstractSocket::HostNotFoundError) {
        fail(QStringLiteral("can't resolve hostname to IP address"), wsa::HostNotFound);
        return;
    }
    const int winsock = winsockErrorOf(*m_socket);
    fail(socketErrorReason(winsock), quint16(winsock));
}

void HttpExchange::onDisconnected()
{
    if (receiving())
        processIncoming();
    else if (m_state != State::Connecting)
        dropConnection(); // a kept connection the unit closed
}

void HttpExchange::fail(const QString& reason, quint16 errCode, bool documentCut)
{
    if (!running())
        return;
    // Recorded first, so that the handler of the document's end already sees
    // why. A failure while the end is reported (its handler failing) takes
    // over the reason, but a cut document stays cut.
    m_failure = Failure{reason, errCode, documentCut || this->documentCut()};
    closeDocument();
    dropConnection();
    end(State::Failed);
}

void HttpExchange::end(State outcome)
{
    if (!running())
        return;
    m_state = outcome;
    m_limitTimer->stop();
    m_resumeTimer->stop();
    emit finished(statusCode(), reasonPhrase(), errCode());
}

void HttpExchange::closeDocument()
{
    if (m_state != State::OpeningDocument && m_state != State::InDocument)
        return;
    m_state = State::Receiving;
    emit documentEnd();
}

void HttpExchange::dropConnection()
{
    m_endWatch.reset();
    if (!m_socket)
        return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace qm37
