// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/MqttClient.h"

#include <QRegularExpression>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <netdb.h>
#endif

namespace qm37::mqtt
{

// One client instance of libmosquitto, made for one attempt and kept for the
// connection that follows. The connect call's thread holds it too, so when
// the client gives up an attempt whose call still runs (a slow name lookup),
// the last of the two to let go destroys it.
struct MqttSession {
    mosquitto* mosq = nullptr;
    // Used only on the client's thread, and by the connect call's thread
    // under mutex while !abandoned.
    MqttClient* client = nullptr;
    std::mutex mutex;
    bool abandoned = false;
    // The first error libmosquitto logged (TLS says why only there).
    QString firstError;

    ~MqttSession()
    {
        if (mosq)
            mosquitto_destroy(mosq);
    }
};

namespace
{

// libmosquitto counts its keep-alive in whole seconds: a check this much
// after the keep-alive has passed finds it passed.
constexpr int kKeepAliveMarginMs = 20;
constexpr int kStopWaitMs = 1000;

QString systemError(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

void onLog(mosquitto*, void* session, int level, const char* text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify
    // failed", "Error: host name verification failed.": the words only.
    static const QRegularExpression prefix("^(OpenSSL Error\\[\\d+\\]|Error): ");
    auto* s = static_cast<MqttSession*>(session);
    const std::lock_guard lock(s->mutex);
    if (s->firstError.isEmpty())
        s->firstError = QString::fromUtf8(text).remove(prefix);
}

} // namespace

MqttClient::MqttClient()
{
    m_keepAlive.setParent(this);
    m_keepAlive.setSingleShot(true);
    m_retry.setParent(this);
    m_stopDeadline.setParent(this);
    m_retry.setSingleShot(true);
    // A coarse timer may fire 5 % early: the wait announced is the wait.
    m_retry.setTimerType(Qt::PreciseTimer);
    m_stopDeadline.setSingleShot(true);
    connect(&m_keepAlive, &QTimer::timeout, this, &MqttClient::keepAlive);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    connect(&m_stopDeadline, &QTimer::timeout, this, &MqttClient::finishStop);
}

MqttClient::~MqttClient()
{
    dropSession();
}

void MqttClient::start(const MqttLinkOptions& options)
{
    m_options = options;
    m_state = State::Idle;
    m_retry.stop();
    m_stopDeadline.stop();
    dropSession();
    m_backoff.reset();
    attempt();
}

void MqttClient::publish(const MqttMessage& message)
{
    if (m_state != State::Connected)
        return;
    const QByteArray topic = message.topic.toUtf8();
    const int rc = mosquitto_publish_v5(m_session->mosq, nullptr, topic.constData(),
                                        int(message.payload.size()), message.payload.constData(),
                                        message.qos, message.retain, nullptr);
    endIfWriteFailed(rc, errno);
    traffic(false, true);
    settle();
}

void MqttClient::endIfWriteFailed(int rc, int error)
{
    // The connection is over once a write into it fails, whatever the
    // broker may still have said in it: libmosquitto 2.0.11 keeps the packet
    // it could not write, and loses it (a leak) if it then reads a
    // DISCONNECT; a session dropped now frees it.
    if (m_state == State::Connected &&
        (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN))
        onDisconnect(m_session->mosq, m_session.get(), rc == MOSQ_ERR_ERRNO ? -error : rc, nullptr);
}

void MqttClient::subscribe(const QString& topicFilter, int qos)
{
    for (auto& subscription : m_subscriptions)
        if (subscription.first == topicFilter)
            subscription.second = qos;
    if (std::none_of(m_subscriptions.begin(), m_subscriptions.end(),
                     [&](const auto& s) { return s.first == topicFilter; }))
        m_subscriptions.append({topicFilter, qos});
    if (m_state != State::Connected)
        return;
    const int rc = mosquitto_subscribe_v5(m_session->mosq, nullptr,
                                          topicFilter.toUtf8().constData(), qos, 0, nullptr);
    endIfWriteFailed(rc, errno);
    traffic(false, true);
    settle();
}

void MqttClient::stop(const MqttMessage& lastMessage)
{
    m_retry.stop();
    if (m_state == State::Connected && lastMessage.topic.isEmpty()) {
        m_state = State::Stopping;
        finishStop();
        return;
    }
    if (m_state == State::Connected) {
        const QByteArray topic = lastMessage.topic.toUtf8();
        int mid = -1;
        const int rc = mosquitto_publish_v5(
            m_session->mosq, &mid, topic.constData(), int(lastMessage.payload.size()),
            lastMessage.payload.constData(), lastMessage.qos, lastMessage.retain, nullptr);
        m_state = State::Stopping;
        traffic(false, true);
        if (rc == MOSQ_ERR_SUCCESS && lastMessage.qos > 0) {
            m_stopMid = mid;
            m_stopDeadline.start(kStopWaitMs);
            settle();
            return;
        }
    }
    if (m_state == State::Stopping) {
        finishStop();
        return;
    }
    m_state = State::Idle;
    settle();
    emit stopped();
}

void MqttClient::finishStop()
{
    if (m_state != State::Stopping)
        return;
    m_stopDeadline.stop();
    // Idle first: libmosquitto reports its own end of the connection once
    // the DISCONNECT is out, and that is no news.
    m_state = State::Idle;
    if (m_session && mosquitto_socket(m_session->mosq) >= 0) {
        // Written at once: this is never inside one of libmosquitto's
        // callbacks, where it would only be queued.
        mosquitto_disconnect_v5(m_session->mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        if (mosquitto_socket(m_session->mosq) >= 0 && mosquitto_want_write(m_session->mosq))
            mosquitto_loop_write(m_session->mosq, 1);
    }
    settle();
    emit stopped();
}

void MqttClient::attempt()
{
    auto session = std::make_shared<MqttSession>();
    session->client = this;
    const QByteArray id = m_options.clientId.toUtf8();
    // libmosquitto 2.0.11's mosquitto_new() sets SIGPIPE to be ignored in
    // the whole process, so a write into a connection the broker closed
    // fails with EPIPE instead of ending the program.
    session->mosq = mosquitto_new(id.constData(), true, session.get());
    if (!session->mosq) {
        failed("cannot make an MQTT client: " + systemError(errno));
        return;
    }
    mosquitto* mosq = session->mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_log_callback_set(mosq, onLog);
    mosquitto_connect_v5_callback_set(mosq, onConnect);
    mosquitto_disconnect_v5_callback_set(mosq, onDisconnect);
    mosquitto_publish_v5_callback_set(mosq, onPublish);
    mosquitto_message_v5_callback_set(mosq, onMessage);

    const MqttMessage& will = m_options.will;
    if (!will.topic.isEmpty() &&
        mosquitto_will_set_v5(mosq, will.topic.toUtf8().constData(), int(will.payload.size()),
                              will.payload.constData(), will.qos, will.retain,
                              nullptr) != MOSQ_ERR_SUCCESS) {
        failed("the last will on " + will.topic + " cannot be set");
        return;
    }
    if (!m_options.user.isEmpty()) {
        const QByteArray password = m_options.password.value_or(QString()).toUtf8();
        if (mosquitto_username_pw_set(mosq, m_options.user.toUtf8().constData(),
                                      m_options.password ? password.constData() : nullptr) !=
            MOSQ_ERR_SUCCESS) {
            failed("the user name or the password cannot be sent (not UTF-8, or too long)");
            return;
        }
    }
    if (!m_options.caFile.isEmpty()) {
        // No client certificate; the broker's is verified against the CA
        // and the host name (libmosquitto does both unless told to be
        // "insecure", which nothing here does).
        if (mosquitto_tls_set(mosq, m_options.caFile.toLocal8Bit().constData(), nullptr, nullptr,
                              nullptr, nullptr) != MOSQ_ERR_SUCCESS ||
            mosquitto_tls_insecure_set(mosq, false) != MOSQ_ERR_SUCCESS) {
            failed("TLS cannot use the CA file " + m_options.caFile);
            return;
        }
    }

    m_session = session;
    m_state = State::Calling;
    const quint64 generation = ++m_generation;
    try {
        std::thread([session, generation, host = m_options.host.toUtf8(),
                     port = int(m_options.port), keepAlive = m_options.keepAliveSeconds] {
            // Looks the name up and starts a TCP connect that does not wait.
            const int rc = mosquitto_connect_bind_async(session->mosq, host.constData(), port,
                                                        keepAlive, nullptr);
            const int error = errno;
            const std::lock_guard lock(session->mutex);
            if (!session->abandoned)
                QMetaObject::invokeMethod(
                    session->client,
                    [client = session->client, generation, rc, error] {
                        client->connectCallReturned(generation, rc, error);
                    },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error& e) {
        failed(QString("cannot start a thread for the connection: ") + e.what());
    }
}

void MqttClient::connectCallReturned(quint64 generation, int rc, int error)
{
    if (generation != m_generation || m_state != State::Calling)
        return;
    if (rc == MOSQ_ERR_SUCCESS) {
        m_state = State::Handshaking;
        traffic(true, true);
    } else {
        failed(endReason(rc, error));
    }
    settle();
}

void MqttClient::failed(const QString& reason)
{
    m_state = State::Waiting;
    emit connectionFailed(reason);
    retryLater();
}

void MqttClient::retryLater()
{
    const int delay = m_backoff.next();
    m_retry.start(delay);
    emit retrying(delay);
}

void MqttClient::dropSession()
{
    m_keepAlive.stop();
    // Disabled now, deleted later: this may run in a notifier's own signal,
    // and the socket closes below.
    for (QSocketNotifier* notifier : {m_read.data(), m_write.data()})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    m_read = nullptr;
    m_write = nullptr;
    if (!m_session)
        return;
    {
        const std::lock_guard lock(m_session->mutex);
        m_session->abandoned = true;
    }
    m_session.reset();
}

void MqttClient::settle()
{
    if (!m_session)
        return;
    switch (m_state) {
    case State::Idle:
    case State::Waiting:
    case State::TakenOver:
        dropSession();
        return;
    case State::Calling:
        return;
    case State::Handshaking:
    case State::Connected:
    case State::Stopping:
        watchSocket();
        return;
    }
}

void MqttClient::watchSocket()
{
    const int socket = mosquitto_socket(m_session->mosq);
    if (socket < 0) {
        // Closed without a callback: the connection is over all the same.
        if (m_state == State::Connected) {
            m_state = State::Waiting;
            emit connectionLost("the connection to " + where() + " was closed");
            retryLater();
        } else if (m_state == State::Handshaking) {
            failed("the connection to " + where() + " was closed");
        } else {
            m_state = State::Idle;
            emit stopped();
        }
        dropSession();
        return;
    }
    if (m_read && m_read->socket() != socket) {
        for (QSocketNotifier* notifier : {m_read.data(), m_write.data()}) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    if (!m_read || m_read->socket() != socket) {
        m_read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        m_write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(m_read, &QSocketNotifier::activated, this, &MqttClient::readReady);
        connect(m_write, &QSocketNotifier::activated, this, &MqttClient::writeReady);
    }
    m_write->setEnabled(mosquitto_want_write(m_session->mosq));
}

void MqttClient::readReady()
{
    if (!m_session || m_state == State::Calling)
        return;
    const int rc = mosquitto_loop_read(m_session->mosq, 1);
    const int error = errno;
    traffic(true, false);
    if (rc != MOSQ_ERR_SUCCESS && (m_state == State::Handshaking || m_state == State::Connected))
        onDisconnect(m_session->mosq, m_session.get(), rc == MOSQ_ERR_ERRNO ? -error : rc, nullptr);
    settle();
}

void MqttClient::writeReady()
{
    if (!m_session || m_state == State::Calling)
        return;
    const int rc = mosquitto_loop_write(m_session->mosq, 1);
    const int error = errno;
    traffic(false, true);
    if (rc != MOSQ_ERR_SUCCESS && (m_state == State::Handshaking || m_state == State::Connected))
        onDisconnect(m_session->mosq, m_session.get(), rc == MOSQ_ERR_ERRNO ? -error : rc, nullptr);
    settle();
}

void MqttClient::keepAlive()
{
    if (!m_session || m_state == State::Calling)
        return;
    const int rc = mosquitto_loop_misc(m_session->mosq);
    // It sent a PINGREQ, and counts from now for its answer.
    traffic(true, true);
    if (rc != MOSQ_ERR_SUCCESS && (m_state == State::Handshaking || m_state == State::Connected))
        onDisconnect(m_session->mosq, m_session.get(), rc, nullptr);
    settle();
}

void MqttClient::traffic(bool in, bool out)
{
    if (in)
        m_sinceIn.start();
    if (out)
        m_sinceOut.start();
    // libmosquitto sends a PINGREQ once a keep-alive has passed without a
    // packet either way, and gives the broker as long again to answer: it
    // is asked to look then, not every second, so a connection that
    // carries the state every few seconds never wakes this thread for it.
    if (m_options.keepAliveSeconds <= 0)
        return;
    const qint64 quiet = std::max(m_sinceIn.elapsed(), m_sinceOut.elapsed());
    const qint64 due = qint64(m_options.keepAliveSeconds) * 1000 + kKeepAliveMarginMs - quiet;
    m_keepAlive.start(int(std::max<qint64>(0, due)));
}

QString MqttClient::where() const
{
    const QString host = m_options.host.contains(':') ? '[' + m_options.host + ']' : m_options.host;
    return host + ':' + QString::number(m_options.port);
}

// rc: libmosquitto's error, or a reason code of the broker's DISCONNECT
// (0x80 and up); -errno where a caller had to keep errno from the callback.
QString MqttClient::endReason(int rc, int error) const
{
    if (rc < 0) {
        error = -rc;
        rc = MOSQ_ERR_ERRNO;
    }
    if (rc >= 0x80)
        return "the broker at " + where() +
               " ended the connection: " + QString::fromUtf8(mosquitto_reason_string(rc)) +
               QString(" (0x%1)").arg(rc, 2, 16, QChar('0'));
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        // A write into a connection the broker has closed.
        if (error == EPIPE || error == ECONNRESET)
            return "the connection to " + where() + " was lost: " + systemError(error);
        return "the connection to " + where() + " failed: " + systemError(error);
    case MOSQ_ERR_EAI:
#ifndef _WIN32
        // libmosquitto leaves getaddrinfo's code in errno.
        return "the broker's name " + m_options.host +
               " cannot be looked up: " + QString::fromUtf8(gai_strerror(error));
#else
        return "the broker's name " + m_options.host + " cannot be looked up";
#endif
    case MOSQ_ERR_CONN_LOST:
        return "the connection to " + where() + " was lost";
    case MOSQ_ERR_KEEPALIVE:
        return "no answer from " + where() + " within the keep-alive time";
    case MOSQ_ERR_TLS: {
        QString detail;
        if (m_session) {
            const std::lock_guard lock(m_session->mutex);
            detail = m_session->firstError;
        }
        return "TLS with " + where() + " failed" + (detail.isEmpty() ? "" : ": " + detail);
    }
    default:
        return QString::fromUtf8(mosquitto_strerror(rc)) + " (" + where() + ")";
    }
}

void MqttClient::onConnect(mosquitto*, void* session, int rc, int, const mqtt5__property*)
{
    MqttClient* self = static_cast<MqttSession*>(session)->client;
    if (self->m_state != State::Handshaking || self->m_session.get() != session)
        return;
    if (rc != MQTT_RC_SUCCESS) {
        // The broker said no (a user and password it refuses, say): this
        // attempt's one report; the connection's end that follows is not
        // reported again.
        self->failed("the broker at " + self->where() +
                     " refused the connection: " + QString::fromUtf8(mosquitto_reason_string(rc)) +
                     QString(" (0x%1)").arg(rc, 2, 16, QChar('0')));
        return;
    }
    self->m_state = State::Connected;
    self->m_backoff.reset();
    // Its words were wanted for an attempt that fails; with a callback set,
    // libmosquitto would format a debug line for every message from now on.
    mosquitto_log_callback_set(self->m_session->mosq, nullptr);
    for (const auto& [filter, qos] : self->m_subscriptions)
        mosquitto_subscribe_v5(self->m_session->mosq, nullptr, filter.toUtf8().constData(), qos, 0,
                               nullptr);
    emit self->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* session, int rc, const mqtt5__property*)
{
    MqttClient* self = static_cast<MqttSession*>(session)->client;
    if (self->m_session.get() != session)
        return;
    const int error = errno;
    switch (self->m_state) {
    case State::Handshaking:
        self->failed(self->endReason(rc, error));
        return;
    case State::Connected:
        if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
            self->m_state = State::TakenOver;
            emit self->sessionTakenOver(self->m_options.clientId);
            return;
        }
        self->m_state = State::Waiting;
        emit self->connectionLost(self->endReason(rc, error));
        self->retryLater();
        return;
    case State::Stopping:
        self->m_stopDeadline.stop();
        self->m_state = State::Idle;
        emit self->stopped();
        return;
    default:
        return;
    }
}

void MqttClient::onPublish(mosquitto*, void* session, int mid, int, const mqtt5__property*)
{
    MqttClient* self = static_cast<MqttSession*>(session)->client;
    if (self->m_state == State::Stopping && mid == self->m_stopMid)
        // After the callback: a DISCONNECT made inside it would only be
        // queued.
        QMetaObject::invokeMethod(self, &MqttClient::finishStop, Qt::QueuedConnection);
}

void MqttClient::onMessage(mosquitto*, void* session, const mosquitto_message* message,
                           const mqtt5__property*)
{
    MqttClient* self = static_cast<MqttSession*>(session)->client;
    emit self->messageReceived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
        message->retain);
}

} // namespace qm37::mqtt
