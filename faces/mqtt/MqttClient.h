// SPDX-License-Identifier: GPL-3.0-or-later
// MqttLink's client, on the link's own thread: drives libmosquitto from that
// thread's event loop (socket notifiers, a timer for the keep-alive) and
// makes each connect call, which looks the broker's name up, on a
// short-lived thread of its own. Not for use outside MqttLink.
#pragma once

#include "faces/mqtt/Backoff.h"
#include "faces/mqtt/MqttLink.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace qm37::mqtt
{

struct MqttSession;

class MqttClient : public QObject
{
    Q_OBJECT

  public:
    MqttClient();
    ~MqttClient() override;

    void start(const MqttLinkOptions& options);
    void publish(const MqttMessage& message);
    void subscribe(const QString& topicFilter, int qos);
    void stop(const MqttMessage& lastMessage);

  signals:
    void connected();
    void connectionLost(const QString& reason);
    void connectionFailed(const QString& reason);
    void retrying(int delayMs);
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void sessionTakenOver(const QString& clientId);
    void stopped();

  private:
    enum class State {
        Idle,        // not started, or stopped
        Calling,     // the connect call (name lookup, TCP, TLS set-up) runs
        Handshaking, // CONNECT sent or on its way, no CONNACK yet
        Connected,
        Stopping,  // the last message is out, its PUBACK awaited
        Waiting,   // for the next attempt
        TakenOver, // by another client with this id
    };

    void attempt();
    void connectCallReturned(quint64 generation, int rc, int error);
    void failed(const QString& reason);
    void endIfWriteFailed(int rc, int error);
    void retryLater();
    void finishStop();
    void dropSession();
    // After each call into libmosquitto from the event loop: drop a session
    // that ended, or watch its socket for what it wants now.
    void settle();
    void watchSocket();
    void readReady();
    void writeReady();
    void keepAlive();
    // Packets went (or may have gone) in or out: the keep-alive check is due
    // a keep-alive after the older of the two.
    void traffic(bool in, bool out);
    QString endReason(int rc, int error) const;
    QString where() const;

    static void onConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
    static void onPublish(mosquitto*, void* self, int mid, int rc, const mqtt5__property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mqtt5__property*);

    MqttLinkOptions m_options;
    State m_state = State::Idle;
    std::shared_ptr<MqttSession> m_session;
    quint64 m_generation = 0;
    QPointer<QSocketNotifier> m_read;
    QPointer<QSocketNotifier> m_write;
    QTimer m_keepAlive;
    QElapsedTimer m_sinceIn;
    QElapsedTimer m_sinceOut;
    QTimer m_retry;
    QTimer m_stopDeadline;
    int m_stopMid = -1;
    Backoff m_backoff;
    QList<QPair<QString, int>> m_subscriptions;
};

} // namespace qm37::mqtt
