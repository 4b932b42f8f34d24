// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/metrics/MetricsServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace qm37::metrics
{

namespace
{

namespace http = boost::beast::http;

// Every answer closes the connection: a scrape is one request, and a
// connection left open would hold one of the few places for nothing.
QByteArray answer(QByteArrayView status, QByteArrayView contentType, QByteArrayView body,
                  QByteArrayView extraHeaders = {})
{
    QByteArray out;
    out.reserve(160 + body.size());
    out.append("HTTP/1.1 ").append(status);
    out.append("\r\nContent-Type: ").append(contentType);
    out.append("\r\nContent-Length: ").append(QByteArray::number(body.size()));
    out.append("\r\n").append(extraHeaders);
    out.append("Connection: close\r\n\r\n").append(body);
    return out;
}

QByteArray plainAnswer(QByteArrayView status, QByteArrayView body, QByteArrayView extra = {})
{
    return answer(status, "text/plain; charset=utf-8", body, extra);
}

QString listenFailure(const QHostAddress& address, quint16 port, const QTcpServer& server)
{
    QString why;
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        why = QStringLiteral("the port is in use by another program");
        break;
    case QAbstractSocket::SocketAddressNotAvailableError:
        why = QStringLiteral("the address is not one of this machine's");
        break;
    case QAbstractSocket::SocketAccessError:
        why = QStringLiteral("listening there is not permitted");
        break;
    default:
        why = server.errorString();
    }
    return QStringLiteral("Metrics cannot be served on %1:%2: %3")
        .arg(address.toString())
        .arg(port)
        .arg(why);
}

} // namespace

// One client's connection: its request's head is gathered up to the limit,
// answered once, and the connection closed after the answer has gone out.
// It goes away by itself when the connection ends or a limit is reached.
class MetricsServer::Connection : public QObject
{
  public:
    Connection(QTcpSocket* socket, const std::function<std::string()>& body, QObject* parent)
        : QObject(parent), m_socket(socket), m_body(body)
    {
        m_socket->setParent(this);
        // Qt reads no further ahead than a whole head: once a request is
        // answered nothing more is taken from the client.
        m_socket->setReadBufferSize(kMaxHeadBytes);
        m_deadline.setSingleShot(true);
        // A coarse timer may fire a twentieth early.
        m_deadline.setTimerType(Qt::PreciseTimer);
        connect(&m_deadline, &QTimer::timeout, this, &Connection::deadlinePassed);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
        m_deadline.start(kRequestLimit);
    }

  private:
    void read()
    {
        if (m_answered)
            return;
        // The blank line may have begun in what came before.
        const qsizetype from = std::max<qsizetype>(0, m_head.size() - 3);
        m_head += m_socket->read(kMaxHeadBytes - m_head.size());
        const qsizetype end = m_head.indexOf("\r\n\r\n", from);
        if (end >= 0)
            respond(m_head.left(end + 4));
        else if (m_head.size() >= kMaxHeadBytes)
            send(plainAnswer("431 Request Header Fields Too Large",
                             "The request's head is larger than 8192 bytes.\n"));
    }

    void respond(const QByteArray& head)
    {
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kMaxHeadBytes);
        // Whatever follows the head is never read: a body declared or not.
        parser.skip(true);
        boost::beast::error_code ec;
        parser.put(boost::asio::const_buffer(head.constData(), std::size_t(head.size())), ec);
        if (ec || !parser.is_header_done()) {
            send(plainAnswer("400 Bad Request", "The request cannot be read.\n"));
            return;
        }
        const auto& request = parser.get();
        const std::string_view target(request.target().data(), request.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        if (path != "/metrics")
            send(plainAnswer("404 Not Found", "Only /metrics is served here.\n"));
        else if (request.method() != http::verb::get)
            send(plainAnswer("405 Method Not Allowed", "Only GET is answered here.\n",
                             "Allow: GET\r\n"));
        else
            send(answer("200 OK", kContentType, QByteArrayView(m_body())));
    }

    // Queues the answer and closes once it has gone out; the client gets
    // kAnswerLimit to take it.
    void send(const QByteArray& bytes)
    {
        m_answered = true;
        m_socket->write(bytes);
        m_deadline.start(kAnswerLimit);
        m_socket->disconnectFromHost();
    }

    void deadlinePassed()
    {
        if (m_answered) {
            m_socket->abort();
            deleteLater();
            return;
        }
        send(plainAnswer("408 Request Timeout", "The request took longer than 10 s.\n"));
    }

    QTcpSocket* m_socket;
    const std::function<std::string()>& m_body;
    QTimer m_deadline;
    QByteArray m_head;
    bool m_answered = false;
};

MetricsServer::MetricsServer(std::function<std::string()> body, QObject* parent)
    : QObject(parent), m_body(std::move(body)), m_server(new QTcpServer(this)),
      m_connections(new QObject(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &MetricsServer::takeConnections);
    connect(m_server, &QTcpServer::acceptError, this, &MetricsServer::acceptFailed);
}

MetricsServer::~MetricsServer()
{
    // The connections refer to m_body: they go first.
    delete m_connections;
}

bool MetricsServer::listen(const QHostAddress& address, quint16 port)
{
    if (m_server->listen(address, port))
        return true;
    emit errorOccurred(listenFailure(address, port, *m_server));
    return false;
}

quint16 MetricsServer::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void MetricsServer::takeConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections->children().size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, m_body, m_connections);
    }
}

void MetricsServer::acceptFailed()
{
    // Qt stops accepting for good on an error it does not take for a passing
    // one (it retries running out of descriptors by itself, and says
    // nothing); the endpoint tries again each second rather than fall
    // silent. Said once: a journal line a second would tell nothing more.
    if (!m_acceptErrorReported)
        emit errorOccurred(QStringLiteral("Metrics cannot take a connection on %1:%2 for now "
                                          "(%3); trying again each second")
                               .arg(m_server->serverAddress().toString())
                               .arg(m_server->serverPort())
                               .arg(m_server->errorString()));
    m_acceptErrorReported = true;
    QTimer::singleShot(1000, m_server, &QTcpServer::resumeAccepting);
}

} // namespace qm37::metrics
