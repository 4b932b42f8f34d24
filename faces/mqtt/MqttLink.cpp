// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/MqttLink.h"

#include "faces/mqtt/MqttClient.h"

#include <mosquitto.h>
#include <mutex>

namespace qm37::mqtt
{

// The client is made without a parent because Qt does not move an object that has one to another
// thread.
MqttLink::MqttLink(QObject* parent) : QObject(parent), m_client(new MqttClient)
{
    // The library's initialisation is global to the process, so it runs once however many links
    // are made, and before a client is started.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });

    m_client->moveToThread(&m_thread);
    // With the thread's loop ended, this is how the client gets deleted, on its own thread.
    connect(&m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    // Across threads: each of these arrives as a queued call.
    connect(m_client, &MqttClient::connected, this, &MqttLink::connected);
    connect(m_client, &MqttClient::connectionLost, this, &MqttLink::connectionLost);
    connect(m_client, &MqttClient::connectionFailed, this, &MqttLink::connectionFailed);
    connect(m_client, &MqttClient::retrying, this, &MqttLink::retrying);
    connect(m_client, &MqttClient::messageReceived, this, &MqttLink::messageReceived);
    connect(m_client, &MqttClient::sessionTakenOver, this, &MqttLink::sessionTakenOver);
    connect(m_client, &MqttClient::stopped, this, &MqttLink::stopped);
    m_thread.setObjectName(QStringLiteral("mqtt"));
    m_thread.start();
}

MqttLink::~MqttLink()
{
    // Quick: the client's thread never waits for the network itself.
    m_thread.quit();
    // A QThread must not be destroyed while it runs, and m_thread is a member, so the destructor
    // waits for it to end.
    m_thread.wait();
}

void MqttLink::start(const MqttLinkOptions& options)
{
    // The lambda holds copies, since the caller's options may be gone when it runs. Calls made
    // from one thread run in the order they were made.
    QMetaObject::invokeMethod(
        m_client, [client = m_client, options] { client->start(options); }, Qt::QueuedConnection);
}

void MqttLink::publish(const MqttMessage& message)
{
    QMetaObject::invokeMethod(
        m_client, [client = m_client, message] { client->publish(message); }, Qt::QueuedConnection);
}

void MqttLink::subscribe(const QString& topicFilter, int qos)
{
    QMetaObject::invokeMethod(
        m_client, [client = m_client, topicFilter, qos] { client->subscribe(topicFilter, qos); },
        Qt::QueuedConnection);
}

void MqttLink::stop(const MqttMessage& lastMessage)
{
    QMetaObject::invokeMethod(
        m_client, [client = m_client, lastMessage] { client->stop(lastMessage); },
        Qt::QueuedConnection);
}

} // namespace qm37::mqtt
