// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit, qm37-unit-sim, as a child process of a test, with the
// lines it writes (without their time stamps) for the test to look at.
#pragma once

#include "tests/support/HangGuard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <functional>

namespace qm37::test
{

// The simulated unit's program, built beside the tests that define
// QM37_UNIT_SIM.
inline const char* unitSimProgram()
{
    return QM37_UNIT_SIM;
}

// The simulated unit as a child process; its lines without time stamps.
class SimProcess
{
  public:
    // port 0: a free port the unit picks (httpPort() tells which).
    explicit SimProcess(const QStringList& arguments, quint16 port = 0)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { collect(QProcess::StandardOutput, m_outBuffer, m_out); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { collect(QProcess::StandardError, m_errBuffer, m_err); });
        m_process.start(QString::fromLocal8Bit(unitSimProgram()),
                        QStringList{"--http-port", QString::number(port)} + arguments);
        // Started once both sides listen, so no command of the program under
        // test goes unheard.
        m_started = m_process.waitForStarted(kHangGuardMs) && waitFor([this] {
                        return httpPort() != 0 && !m_out.filter("SNMP listening").isEmpty();
                    });
    }

    ~SimProcess() { stop(); }

    // Ends the unit at once, as pulling its plug would.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool started() const { return m_started; }

    quint16 httpPort() const
    {
        static const QRegularExpression listening("^HTTP listening on 127.0.0.1:(\\d+)$");
        for (const QString& line : m_out)
            if (const auto match = listening.match(line); match.hasMatch())
                return match.captured(1).toUShort();
        return 0;
    }

    // The output changes the unit reported, in order.
    QStringList outputChanges() const
    {
        static const QRegularExpression change("^(fan|DTR) (on|off)$");
        return m_out.filter(change);
    }
    QStringList out() const { return m_out; }
    // How many documents it has served.
    int served() const
    {
        return int(m_out.filter(QStringLiteral("served POST /temper.xml")).size());
    }
    QStringList err() const { return m_err; }

    bool waitFor(const std::function<bool()>& condition) const
    {
        return QTest::qWaitFor(condition, kHangGuardMs);
    }
    bool waitForChanges(int count) const
    {
        return waitFor([=, this] { return outputChanges().size() >= count; });
    }

  private:
    void collect(QProcess::ProcessChannel channel, QByteArray& buffer, QStringList& lines)
    {
        m_process.setReadChannel(channel);
        buffer += m_process.readAll();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            lines << line.mid(13); // after "hh:mm:ss.zzz "
        }
    }

    QProcess m_process;
    QByteArray m_outBuffer;
    QByteArray m_errBuffer;
    QStringList m_out;
    QStringList m_err;
    bool m_started = false;
};

} // namespace qm37::test
