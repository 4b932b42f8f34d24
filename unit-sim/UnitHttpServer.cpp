// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/UnitHttpServer.h"

#include "unit-sim/BindError.h"
#include "unit-sim/TemperDocument.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <sstream>

namespace qm37::sim
{

namespace http = boost::beast::http;

namespace
{

constexpr std::string_view kDocumentPath = "/temper.xml";

// Drops the query: "/temper.xml?x=1" gives "/temper.xml". Without a "?" find returns npos and
// substr keeps the whole text.
std::string pathOf(std::string_view target)
{
    return std::string(target.substr(0, target.find('?')));
}

// Beast's string_view need not be the standard one. Nothing is copied, so the result is valid only
// as long as the text it came from.
std::string_view view(boost::beast::string_view text)
{
    return {text.data(), text.size()};
}

// The whole answer is built in memory, so that closeAfterBytes can cut it at any byte, headers and
// chunk sizes included.
std::string serialize(const http::response<http::string_body>& response)
{
    // Beast writes the status line, the headers and the body, in chunks when
    // the response is chunked.
    std::ostringstream out;
    out << response;
    return out.str();
}

} // namespace

// One client connection: its bytes go through Beast's request parser, one
// request after the other; each complete request gets its answer before the
// next is read.
class UnitHttpServer::Connection : public QObject
{
  public:
    // The socket is the parent and so owns the connection. When the client leaves, deleteLater
    // removes both, and only on a later turn of the event loop, because the signal can come while
    // a method here is still running.
    Connection(UnitHttpServer& server, QTcpSocket* socket)
        : QObject(socket), m_server(server), m_socket(socket)
    {
        resetParser();
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

  private:
    void resetParser()
    {
        // A Beast parser reads a single message, so each request needs a new one. Eager lets one
        // put() go on from the headers into the body.
        m_parser = std::make_unique<http::request_parser<http::string_body>>();
        m_parser->eager(true);
    }

    QString peer() const { return m_socket->peerAddress().toString(); }

    // Bytes that arrive while an answer is still waiting are only stored; answer() calls
    // handlePending again for them.
    void readMore()
    {
        m_pending += m_socket->readAll().toStdString();
        handlePending();
    }

    // Answers requests strictly in order. If two arrive in one read and a delay is set, the first
    // sets m_answering and ends the loop, and the second stays in m_pending until the first has
    // been sent.
    void handlePending()
    {
        while (!m_answering && !m_closing && !m_pending.empty()) {
            boost::beast::error_code ec;
            const std::size_t used =
                m_parser->put(boost::asio::buffer(m_pending.data(), m_pending.size()), ec);
            // Only what the parser used is removed. An incomplete header stays here and is offered
            // again together with the next bytes, which is why need_more is no failure.
            m_pending.erase(0, used);
            if (ec == http::error::need_more)
                return;
            // After a parse error the start of the next request can't be found, so the connection
            // is given up.
            if (ec) {
                m_server.m_unit.console().warn("refused a request from " + peer().toStdString() +
                                               ": " + ec.message());
                refuseBadRequest();
                return;
            }
            if (m_parser->is_done()) {
                const http::request<http::string_body> request = m_parser->release();
                // The new parser must be in place before the answer starts: without a delay,
                // answer() runs at once and calls handlePending for the next request.
                resetParser();
                startAnswer(request);
            }
        }
    }

    void refuseBadRequest()
    {
        http::response<http::string_body> response{http::status::bad_request, 10};
        response.set(http::field::content_type, "text/html");
        response.body() = "<html><body>400 Bad Request</body></html>\r\n";
        response.keep_alive(false);
        response.prepare_payload();
        m_pending.clear();
        send(serialize(response), false);
    }

    void startAnswer(const http::request<http::string_body>& request)
    {
        m_answering = true;
        const HttpFaults& faults = m_server.m_faults;
        // The request is captured by copy, since the caller's is gone when a delayed answer runs.
        // The timer has this connection as its context, so it does not fire once the client has
        // left and the connection is deleted.
        auto answer = [this, request] { this->answer(request); };
        if (faults.delayMs > 0)
            QTimer::singleShot(faults.delayMs, this, answer);
        else
            answer();
    }

    void answer(const http::request<http::string_body>& request)
    {
        const HttpFaults& faults = m_server.m_faults;
        const bool keepAlive = request.keep_alive();
        const std::string path = pathOf(view(request.target()));
        // With a redirect the document moves to the new path. The query is dropped here too, so a
        // redirect to "/a.xml?x=1" is matched when the client follows it.
        const std::string documentPath =
            faults.redirectTo.empty() ? std::string(kDocumentPath) : pathOf(faults.redirectTo);
        const std::string what = std::string(request.method_string()) + " " +
                                 std::string(request.target()) + " from " + peer().toStdString();

        http::response<http::string_body> response;
        // HTTP/1.0 has no chunked encoding, so a 1.0 client is answered as 1.1 when that fault is
        // on. The version must be set before keep_alive, which writes the Connection header to
        // suit it.
        response.version(request.version() == 10 && !faults.chunked ? 10 : 11);
        response.set(http::field::server, "Corvus unit (simulated)");
        response.keep_alive(keepAlive);
        const bool getOrPost =
            request.method() == http::verb::get || request.method() == http::verb::post;
        if (!getOrPost) {
            response.result(http::status::method_not_allowed);
            response.set(http::field::allow, "GET, POST");
            m_server.m_unit.console().warn("refused " + what + ": only GET and POST are served");
        } else if (!faults.redirectTo.empty() && path == kDocumentPath) {
            response.result(http::status::found);
            response.set(http::field::location, faults.redirectTo);
            m_server.m_unit.console().say("redirected " + what + " to " + faults.redirectTo);
        } else if (path == documentPath) {
            // Read first, then counted: documentServed moves stepped readings for the next
            // document. With 80,70 and a step of 0.5 the first answer carries 80.0 and 70.0, the
            // second 80.5 and 69.5.
            const Readings readings = m_server.m_unit.readings();
            m_server.m_unit.documentServed();
            response.result(static_cast<unsigned>(faults.status));
            response.set(http::field::content_type, "text/xml");
            response.body() = temperDocument(readings);
            std::string line = "served " + what + ": " + readingText(readings.sensor1) + " and " +
                               readingText(readings.sensor2) + " deg F";
            if (faults.status != 200)
                line += ", status " + std::to_string(faults.status);
            m_server.m_unit.console().say(line);
        } else {
            response.result(http::status::not_found);
            response.set(http::field::content_type, "text/html");
            response.body() = "<html><body>404 Not Found</body></html>\r\n";
            m_server.m_unit.console().warn("refused " + what + ": no such page");
        }
        // A body goes either in chunks or with a Content-Length, never both. Answers without a
        // body take the second way, and a length of 0 tells a client on a kept connection where
        // they end.
        if (faults.chunked && !response.body().empty())
            response.chunked(true);
        else
            response.prepare_payload();

        std::string bytes = serialize(response);
        bool keep = keepAlive;
        if (faults.closeAfterBytes) {
            // The smaller size is taken because resize would pad a short answer with zero bytes.
            // With a limit of 1000 a 300-byte answer goes out whole, and the connection still
            // closes.
            bytes.resize(std::min(bytes.size(), *faults.closeAfterBytes));
            keep = false;
        }
        send(bytes, keep);
        // Cleared only after sending, or handlePending would leave the waiting requests alone. If
        // send() closed the connection, m_closing stops the loop instead.
        m_answering = false;
        handlePending();
    }

    void send(const std::string& bytes, bool keepOpen)
    {
        m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Out now rather than on the next turn of the event loop, which would
        // be one more poll of every socket of every unit.
        m_socket->flush();
        if (!keepOpen) {
            // Closes once the bytes are out; later requests on it are not read.
            m_closing = true;
            m_socket->disconnectFromHost();
        }
    }

    UnitHttpServer& m_server;
    QTcpSocket* m_socket;
    std::unique_ptr<http::request_parser<http::string_body>> m_parser;
    // Bytes received that the parser has not used yet.
    std::string m_pending;
    bool m_answering = false;
    bool m_closing = false;
};

// The unit is held by reference and must outlive the server.
UnitHttpServer::UnitHttpServer(SimulatedUnit& unit, HttpFaults faults, QObject* parent)
    : QObject(parent), m_unit(unit), m_faults(std::move(faults)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &UnitHttpServer::accept);
}

bool UnitHttpServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server->listen(address, port))
        return true;
    if (error)
        *error = bindError(m_server->serverError(), m_server->errorString(), port);
    return false;
}

// After listening on port 0 this is the port the system chose.
quint16 UnitHttpServer::port() const
{
    return m_server->serverPort();
}

void UnitHttpServer::accept()
{
    // Takes every connection that is waiting. Each Connection belongs to its socket, so no pointer
    // to it is kept.
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        new Connection(*this, socket);
}

} // namespace qm37::sim
