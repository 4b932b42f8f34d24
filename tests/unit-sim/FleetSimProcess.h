// SPDX-License-Identifier: GPL-3.0-or-later
// qm37-unit-sim --units as a child process of a test, with the lines it
// writes (without their time stamps), and each unit's lines apart.
#pragma once

#include "tests/support/HangGuard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <functional>

namespace qm37::test
{

class FleetSimProcess
{
  public:
    // Started once every unit listens (its last start-up line); a process
    // that ends first, or never gets there, is not started.
    explicit FleetSimProcess(const QStringList& arguments, const QStringList& wrapper = {})
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { collect(QProcess::StandardOutput, m_outBuffer, m_out); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { collect(QProcess::StandardError, m_errBuffer, m_err); });
        const QString program = QString::fromLocal8Bit(QM37_UNIT_SIM);
        if (wrapper.isEmpty())
            m_process.start(program, arguments);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
        m_started = m_process.waitForStarted(kHangGuardMs) && waitFor([this] {
                        return m_process.state() == QProcess::NotRunning ||
                               !m_out.filter(QRegularExpression("^\\d+ units listening")).isEmpty();
                    }) &&
                    m_process.state() == QProcess::Running;
    }

    ~FleetSimProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool started() const { return m_started; }

    // Exit status once it ended by itself; -1 when it is still running.
    int exitStatus()
    {
        if (!waitFor([this] { return m_process.state() == QProcess::NotRunning; }))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    QStringList out() const { return m_out; }
    QStringList err() const { return m_err; }
    // The lines of the unit at this address, without the address.
    QStringList outOf(const QString& address) const { return linesOf(m_out, address); }
    QStringList errOf(const QString& address) const { return linesOf(m_err, address); }
    // Every unit's output changes ("127.0.1.2 fan on"), in order.
    QStringList outputChanges() const
    {
        return m_out.filter(QRegularExpression("^[0-9.]+ (fan|DTR) (on|off)$"));
    }

    bool waitFor(const std::function<bool()>& condition) const
    {
        return QTest::qWaitFor(condition, kHangGuardMs);
    }

  private:
    static QStringList linesOf(const QStringList& lines, const QString& address)
    {
        QStringList own;
        for (const QString& line : lines)
            if (line.startsWith(address + ' '))
                own << line.mid(address.size() + 1);
        return own;
    }

    void collect(QProcess::ProcessChannel channel, QByteArray& buffer, QStringList& lines)
    {
        m_process.setReadChannel(channel);
        buffer += m_process.readAll();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            // After "hh:mm:ss.zzz "; the messages of a refused start have no
            // time stamp.
            static const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
            lines << (stamp.match(line).hasMatch() ? line.mid(13) : line);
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
