// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics endpoint: a small HTTP server in the owner's event loop, no
// thread of its own, that answers GET /metrics with the Prometheus text the
// owner's callback makes from the state it already holds, so a scrape never
// waits for anything. It is built to be left open to a network: it holds at
// most kMaxConnections connections, reads nothing but a request's head (at
// most kMaxHeadBytes, within kRequestLimit) and never a body, and writes its
// answers without waiting for the client to take them, so no client, however
// slow or however many, holds up the event loop it shares with the
// thermostat.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QTcpServer;

namespace qm37::metrics
{

class MetricsServer : public QObject
{
    Q_OBJECT
  public:
    // Connections held at once; one more is closed as soon as it is taken.
    static constexpr int kMaxConnections = 16;
    // The request line and headers, up to and with the blank line ending
    // them; a longer head is answered 431.
    static constexpr qsizetype kMaxHeadBytes = 8192;
    // From the connection to the end of the request's head; then 408.
    static constexpr std::chrono::milliseconds kRequestLimit{10000};
    // For the client to take the whole answer; then the connection is cut.
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    static constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

    // body gives the exposition text of each scrape.
    explicit MetricsServer(std::function<std::string()> body, QObject* parent = nullptr);
    ~MetricsServer() override;

    // Listens on address and port (0: a free port, see port()). When it
    // cannot, it emits errorOccurred and returns false; the owner goes on
    // without metrics.
    bool listen(const QHostAddress& address, quint16 port);
    // The port listened on, 0 when not listening.
    quint16 port() const;

  signals:
    // The endpoint cannot serve, in the words an error box shows (no full
    // stop): it cannot listen at all (the port is taken, the address is not
    // this machine's), or Qt could not take a connection (it tries again
    // each second, and says so the first time only).
    void errorOccurred(const QString& message);

  private:
    class Connection;

    void takeConnections();
    void acceptFailed();

    std::function<std::string()> m_body;
    QTcpServer* m_server;
    // The parent of every open Connection, so their number is its children's.
    QObject* m_connections;
    bool m_acceptErrorReported = false;
};

} // namespace qm37::metrics
