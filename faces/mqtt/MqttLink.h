// SPDX-License-Identifier: GPL-3.0-or-later
// The link to an MQTT broker. Its client lives in a thread of its own, and
// the connect call with its name lookup in a short-lived thread beside it,
// so nothing on the owner's thread ever waits for the network: every call
// below returns at once and every answer comes back as a queued signal.
//
// MQTT 5 with a clean start and a last will; it reconnects by itself after
// a wait that starts at a random 1 to 2 s and doubles up to 60 s (each wait
// announced by retrying()), except after another client took over its
// session: then it stays away until start() is called again. With a CA file
// the broker's certificate must come from that CA and name the host as
// written in the options; nothing turns that check off.
#pragma once

#include "faces/mqtt/MqttMessage.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <optional>

namespace qm37::mqtt
{

class MqttClient;

struct MqttLinkOptions {
    QString host;
    quint16 port = 1883;
    QString clientId;
    // Empty: neither a user name nor a password is sent.
    QString user;
    // Sent with the user name (none: no password); never part of any text
    // the link gives.
    std::optional<QString> password;
    // Empty: no TLS.
    QString caFile;
    // Sent by the broker when the connection ends without a DISCONNECT.
    MqttMessage will;
    int keepAliveSeconds = 30;
};

class MqttLink : public QObject
{
    Q_OBJECT

  public:
    explicit MqttLink(QObject* parent = nullptr);
    // Ends the link's thread at once; a connection still open is cut
    // without DISCONNECT, so the broker sends the will. Call stop() first
    // for a clean end.
    ~MqttLink() override;

    // Connects, and keeps connecting until stop(). A second start()
    // replaces the first.
    void start(const MqttLinkOptions& options);

    // Sent only while connected; anything given before connected(), or
    // between connectionLost() and the next connected(), is dropped (the
    // owner publishes what belongs on the broker after each connected()).
    void publish(const MqttMessage& message);

    // Kept by the link and subscribed again at every connect, before
    // connected() is signalled.
    void subscribe(const QString& topicFilter, int qos);

    // A clean end: publishes lastMessage (none when its topic is empty),
    // waits at most 1 s for the broker to take it, then disconnects (so the
    // will is not sent) and signals stopped(). Without a connection it
    // signals stopped() at once.
    void stop(const MqttMessage& lastMessage);

  signals:
    void connected();
    // The connection that was up has ended, and why in words.
    void connectionLost(const QString& reason);
    // An attempt did not connect (the name lookup, the TCP connect, TLS, or
    // the broker's refusal, as for a user and password), once per attempt.
    void connectionFailed(const QString& reason);
    // The next attempt comes in this many milliseconds.
    void retrying(int delayMs);
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    // Another client connected with this client id and the broker ended
    // this one's session; the link does not reconnect.
    void sessionTakenOver(const QString& clientId);
    void stopped();

  private:
    QThread m_thread;
    MqttClient* m_client;
};

} // namespace qm37::mqtt
