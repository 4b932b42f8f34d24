// SPDX-License-Identifier: GPL-3.0-or-later
// An HTTP server for tests, on 127.0.0.1 at a port the system picks. It
// records the bytes of every request it receives and answers the requests,
// in the order they arrive over all connections, with scripts of steps: send
// these bytes, wait, close, or never answer. A request without a script left
// gets its connection closed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace qm37::test
{

class ScriptedHttpServer : public QObject
{
    Q_OBJECT

  public:
    struct Step {
        enum class Kind { Send, Fill, Wait, Close, Reset, Hang, Hold };
        Kind kind;
        QByteArray bytes;
        qint64 count = 0;
        int millis = 0;
    };
    using Script = std::vector<Step>;

    static Step send(const QByteArray& bytes) { return {Step::Kind::Send, bytes}; }
    // count bytes repeating pattern, written as the connection drains so
    // that the whole never sits in memory.
    static Step fill(qint64 count, const QByteArray& pattern)
    {
        return {Step::Kind::Fill, pattern, count};
    }
    static Step wait(int millis) { return {Step::Kind::Wait, {}, 0, millis}; }
    // Closes the connection once everything sent so far has gone out.
    static Step close() { return {Step::Kind::Close, {}}; }
    // Resets the connection (an RST, not an orderly close) once everything
    // sent so far has gone out.
    static Step reset() { return {Step::Kind::Reset, {}}; }
    // Stops answering; the connection stays open.
    static Step hang() { return {Step::Kind::Hang, {}}; }
    // Stops until release() is called, then goes on with the next steps: a
    // test answers when it has seen what it waits for. held() says when a
    // request has reached it.
    static Step hold() { return {Step::Kind::Hold, {}}; }

    // A complete response: status line, the given header lines (each without
    // its CR LF), then "Content-Length" for the body unless withLength is false.
    static QByteArray response(int status, const QByteArray& reason,
                               const QList<QByteArray>& headers = {}, const QByteArray& body = {},
                               bool withLength = true);
    // A 200 response with the unit's text document holding these two
    // readings, its lines ended with LF.
    static QByteArray readings(const QByteArray& sensor1, const QByteArray& sensor2);

    // Listens on 127.0.0.1 at port, or at a free port the system picks when
    // port is 0; throws std::runtime_error when it cannot.
    explicit ScriptedHttpServer(quint16 port = 0, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;

    // The script for the next request that arrives without one.
    void answer(Script script);
    // Every connection held by a hold() step goes on.
    void release();

    int connectionCount() const { return int(m_connections.size()); }
    // Each complete request received on connection number index (from 0).
    QList<QByteArray> requests(int connection) const;
    // Every complete request, in the order of arrival.
    QList<QByteArray> allRequests() const { return m_allRequests; }

  signals:
    // A request's script has reached a hold() step.
    void held();

  private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection& connection);
    void runSteps(Connection& connection);
    void resetWhenSent(Connection& connection);

    QTcpServer* m_server;
    std::deque<Script> m_scripts;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<QByteArray> m_allRequests;
    std::vector<Connection*> m_held;
};

} // namespace qm37::test
