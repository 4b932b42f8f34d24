// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ScriptedHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace qm37::test
{

namespace
{

// How much of a Fill step may wait in the socket's buffer at once.
constexpr qint64 kFillQueue = 256 * 1024;

// The length of the first complete request in bytes, or 0 while it is
// incomplete. A request that cannot be parsed counts as complete as it is,
// so that a test sees the bytes it sent.
qint64 completeRequestLength(const QByteArray& bytes)
{
    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    // Without eager parsing the parser stops after the header and would not take in the body.
    parser.eager(true);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max()); // boost::none misbehaves in 1.74
    boost::beast::error_code ec;
    const std::size_t used =
        parser.put(boost::asio::const_buffer(bytes.constData(), bytes.size()), ec);
    // need_more only says that the request is still incomplete; other errors mean it cannot be
    // parsed.
    if (ec && ec != http::error::need_more)
        return bytes.size();
    // Only the first request's bytes are counted. With two 40-byte requests in the buffer this
    // gives 40, and the caller finds the second on its next pass.
    return parser.is_done() ? qint64(used) : 0;
}

} // namespace

// The state of one client connection. Bytes gather in pending until they form a whole request;
// each request appends its script to steps, and runSteps() works through them in order. While
// running is set, something other than new input has to carry the steps on: a timer, bytesWritten
// or release(). The signal handlers and timers hold references to this object, so it has to stay
// at its address as long as they can fire.
struct ScriptedHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray pending;
    QList<QByteArray> requests;
    std::deque<Step> steps;
    bool running = false; // a Wait or a Fill is under way
    qint64 fillLeft = 0;
    QByteArray fillPattern;
};

QByteArray ScriptedHttpServer::response(int status, const QByteArray& reason,
                                        const QList<QByteArray>& headers, const QByteArray& body,
                                        bool withLength)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray& header : headers)
        bytes += header + "\r\n";
    // Without a length or chunked encoding the client can tell the end of the body only by the
    // connection closing. With it, a body of "hi" gives "Content-Length: 2".
    if (withLength)
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

QByteArray ScriptedHttpServer::readings(const QByteArray& sensor1, const QByteArray& sensor2)
{
    return response(200, "OK", {"Content-Type: text/xml"},
                    "<Corvus>\n<Sensors>\n<Temper>" + sensor1 + "</Temper>\n<Temper>" + sensor2 +
                        "</Temper>\n");
}

ScriptedHttpServer::ScriptedHttpServer(quint16 port, QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("ScriptedHttpServer: cannot listen on 127.0.0.1: " +
                                 m_server->errorString().toStdString());
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    for (auto& connection : m_connections) {
        // Disconnecting first keeps abort() from calling handlers that refer to connections about
        // to be destroyed.
        connection->socket->disconnect(this);
        connection->socket->abort();
    }
}

quint16 ScriptedHttpServer::port() const
{
    // Asks the server rather than keeping the constructor's argument: for port 0 the system
    // chooses the port, and this is the real one.
    return m_server->serverPort();
}

QString ScriptedHttpServer::url(const QString& path) const
{
    // The path is filled in last, so a "%1" inside it stays as it is.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void ScriptedHttpServer::answer(Script script)
{
    // Scripts are used up one per request, in the order given here, whichever connection the
    // request comes from.
    m_scripts.push_back(std::move(script));
}

void ScriptedHttpServer::release()
{
    // Takes the list out before running anything: a connection that reaches another Hold meanwhile
    // joins the new list and waits for the next release().
    for (Connection* held : std::exchange(m_held, {}))
        runSteps(*held);
}

QList<QByteArray> ScriptedHttpServer::requests(int connection) const
{
    if (connection < 0 || connection >= connectionCount())
        return {};
    return m_connections[std::size_t(connection)]->requests;
}

void ScriptedHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Allocated on its own, so that the references captured below stay valid when
        // m_connections grows.
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection& c = *connection;
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, &c] { onReadyRead(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, &c] {
            // Only a Fill is continued from here; other steps are not waiting for bytes to be
            // written.
            if (c.fillLeft > 0)
                runSteps(c);
        });
        // Bytes may have arrived before the handler was connected, and no further readyRead would
        // announce them.
        onReadyRead(c);
    }
}

void ScriptedHttpServer::onReadyRead(Connection& connection)
{
    connection.pending += connection.socket->readAll();
    // One read may bring several requests or part of one; an incomplete rest stays in pending for
    // the next read.
    while (const qint64 length = completeRequestLength(connection.pending)) {
        const QByteArray request = connection.pending.left(length);
        connection.pending.remove(0, length);
        connection.requests << request;
        m_allRequests << request;
        // A request without a script left gets its connection closed.
        Script script = m_scripts.empty() ? Script{close()} : std::move(m_scripts.front());
        if (!m_scripts.empty())
            m_scripts.pop_front();
        // Appended behind steps still waiting, so answers to requests sent back to back keep their
        // order.
        connection.steps.insert(connection.steps.end(), script.begin(), script.end());
    }
    if (!connection.running)
        runSteps(connection);
}

void ScriptedHttpServer::resetWhenSent(Connection& c)
{
    QTcpSocket* socket = c.socket;
    // Aborting throws away whatever Qt has not yet written, so this looks again every 5 ms until
    // the queue is empty.
    if (socket->bytesToWrite() > 0) {
        socket->flush();
        QTimer::singleShot(5, this, [this, &c] { resetWhenSent(c); });
        return;
    }
    // Closing with a zero linger time sends an RST instead of a FIN. Give
    // the bytes already written a moment to leave the kernel first.
    QTimer::singleShot(50, this, [&c] {
        // Linger switched on with a time of zero. The casts suit both platforms: the descriptor
        // takes whatever type socket() returns there, and Winsock wants the option as const char*.
        const linger abortive{1, 0};
        ::setsockopt(static_cast<decltype(::socket(0, 0, 0))>(c.socket->socketDescriptor()),
                     SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                     sizeof abortive);
        c.socket->abort();
        c.steps.clear();
    });
}

// Runs steps until one has to wait or the queue is empty. It is entered again by bytesWritten, by
// timers and by release(), so it first finishes an open Fill and only then clears running.
void ScriptedHttpServer::runSteps(Connection& c)
{
    QTcpSocket* socket = c.socket;
    if (c.fillLeft > 0) {
        // Tops the queue up to about kFillQueue, so a huge Fill never sits in memory whole. With
        // one-byte patterns and an empty queue that is four blocks of 64 KiB.
        while (c.fillLeft > 0 && socket->bytesToWrite() < kFillQueue) {
            QByteArray block;
            // Blocks are built from whole copies of the pattern, so one follows the other without
            // a seam; only the last is cut. Ten bytes of a three-byte pattern are built as 12 and
            // cut to 10.
            while (block.size() < 64 * 1024 && block.size() < c.fillLeft)
                block += c.fillPattern;
            block.truncate(qsizetype(std::min<qint64>(block.size(), c.fillLeft)));
            c.fillLeft -= socket->write(block);
        }
        if (c.fillLeft > 0)
            return; // bytesWritten brings us back
        c.fillPattern.clear();
    }
    c.running = false;
    while (!c.steps.empty()) {
        Step step = std::move(c.steps.front());
        c.steps.pop_front();
        switch (step.kind) {
        case Step::Kind::Send:
            socket->write(step.bytes);
            break;
        case Step::Kind::Fill:
            c.running = true;
            c.fillLeft = step.count;
            c.fillPattern = step.bytes.isEmpty() ? QByteArray("x") : step.bytes;
            // Writes the first blocks at once, as bytesWritten fires only after something was
            // written. If the whole Fill fits, this call also runs the steps after it, so the
            // outer one returns.
            runSteps(c);
            return;
        case Step::Kind::Wait:
            c.running = true;
            QTimer::singleShot(step.millis, this, [this, &c] { runSteps(c); });
            return;
        case Step::Kind::Close:
            // The socket still sends what is queued before it closes; the remaining steps are
            // dropped.
            socket->disconnectFromHost();
            c.steps.clear();
            return;
        case Step::Kind::Reset:
            c.running = true;
            resetWhenSent(c);
            return;
        case Step::Kind::Hang:
            c.running = true; // nothing after this runs
            // With running left set, later requests are still recorded, but their steps are not
            // run.
            c.steps.clear();
            return;
        case Step::Kind::Hold:
            c.running = true;
            // Listed before the signal goes out, so a slot may call release() straight away.
            m_held.push_back(&c);
            emit held();
            return;
        }
    }
}

} // namespace qm37::test
