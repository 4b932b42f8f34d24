// SPDX-License-Identifier: GPL-3.0-or-later
// Mosquitto's own command-line clients as a test's hands and ears on a
// broker: mosquitto_sub watching topics as a hub would, or taking what is
// retained as a subscriber that connects only now, and mosquitto_pub
// sending as a hub or a user would. An implementation other than QM37's
// reads and writes every message.
#pragma once

#include "tests/support/HangGuard.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <functional>
#include <vector>

namespace qm37::test
{

struct HeardMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    qint64 atMs = 0; // since the watcher started
};

namespace detail
{

inline const QString kEndTopic = QStringLiteral("qm37-test/end");

inline QStringList subArguments(quint16 port, const QStringList& filters)
{
    QStringList arguments{"-h", "127.0.0.1", "-p", QString::number(port),
                          "-q", "1",         "-F", "%r %t %p"};
    for (const QString& filter : filters)
        arguments << "-t" << filter;
    return arguments;
}

// "1 qm37/n1/state {...}": the retained flag, the topic, the payload.
inline HeardMessage parseLine(const QByteArray& line, qint64 atMs)
{
    HeardMessage heard;
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    heard.retained = line.startsWith('1');
    heard.topic = QString::fromUtf8(line.mid(first + 1, second < 0 ? -1 : second - first - 1));
    heard.payload = second < 0 ? QByteArray() : line.mid(second + 1);
    heard.atMs = atMs;
    return heard;
}

} // namespace detail

// mosquitto_pub: one message, QoS 1; true once the broker has taken it.
inline bool publishTo(quint16 port, const QString& topic, const QByteArray& payload,
                      bool retain = false)
{
    QProcess pub;
    QStringList arguments{"-h", "127.0.0.1", "-p", QString::number(port),     "-q", "1",
                          "-t", topic,       "-m", QString::fromUtf8(payload)};
    if (retain)
        arguments << "-r";
    pub.start("mosquitto_pub", arguments);
    return pub.waitForFinished(kHangGuardMs) && pub.exitStatus() == QProcess::NormalExit &&
           pub.exitCode() == 0;
}

// What a subscriber that connects now receives as retained on the filters.
inline std::vector<HeardMessage> retainedOn(quint16 port, const QStringList& filters)
{
    // Ends at the first message that is not retained: one sent to a topic of
    // its own once the retained ones, which come at the subscription, are in.
    QProcess sub;
    sub.start("mosquitto_sub",
              detail::subArguments(port, filters + QStringList{detail::kEndTopic}) +
                  QStringList{"--retained-only"});
    if (!sub.waitForStarted(kHangGuardMs))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!sub.waitForFinished(100) && clock.elapsed() < kHangGuardMs)
        publishTo(port, detail::kEndTopic, "end");
    std::vector<HeardMessage> heard;
    for (const QByteArray& line : sub.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            heard.push_back(detail::parseLine(line, 0));
    return heard;
}

// mosquitto_sub running beside the test: every message on the filters, in
// order, with when it arrived.
class MqttWatcher
{
  public:
    MqttWatcher(quint16 port, const QStringList& filters) : m_port(port)
    {
        m_clock.start();
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const HeardMessage heard = detail::parseLine(m_buffer.left(end), m_clock.elapsed());
                m_buffer.remove(0, end + 1);
                if (heard.topic == detail::kEndTopic)
                    m_ready = true;
                else
                    m_heard.push_back(heard);
            }
        });
        m_process.start("mosquitto_sub",
                        detail::subArguments(port, filters + QStringList{detail::kEndTopic}));
    }
    ~MqttWatcher()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Subscribed: a message sent to its own topic has come back.
    bool ready()
    {
        return QTest::qWaitFor(
            [this] {
                if (!m_ready)
                    publishTo(m_port, detail::kEndTopic, "ready");
                return m_ready;
            },
            kHangGuardMs);
    }

    const std::vector<HeardMessage>& heard() const { return m_heard; }
    std::vector<HeardMessage> on(const QString& topic) const
    {
        std::vector<HeardMessage> found;
        for (const HeardMessage& heard : m_heard)
            if (heard.topic == topic)
                found.push_back(heard);
        return found;
    }
    qint64 now() const { return m_clock.elapsed(); }
    void clear() { m_heard.clear(); }

    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kHangGuardMs) const
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

  private:
    quint16 m_port;
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_buffer;
    std::vector<HeardMessage> m_heard;
    bool m_ready = false;
};

} // namespace qm37::test
