// SPDX-License-Identifier: GPL-3.0-or-later
// What qm37 --headless writes and sends, held to tests/transcripts/: one
// run with --verbose from a start-up with a control setting that cannot be
// used, through a reading, a failed reading, a tick refused while a reading
// waits and the reading after the failure, to SIGTERM; and a start-up that
// cannot complete. Each in a loopback-only network of the test's own, where
// the broadcasts reach a listener on port 161.
#include "tests/support/HangGuard.h"
#include "tests/support/Isolation.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"
#include "tests/transcripts/Transcript.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;
using namespace std::chrono_literals;

QByteArray document(const QByteArray& sensor1, const QByteArray& sensor2)
{
    return Http::response(200, "OK", {"Content-Type: text/xml", "Connection: close"},
                          "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>" + sensor1 +
                              "</Temper>\r\n<Temper>" + sensor2 + "</Temper>\r\n</Corvus>\r\n");
}

class HeadlessTranscriptTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
        dir.enter();
        unit = std::make_unique<UdpListener>(161, true);
    }

    void start(const QStringList& arguments)
    {
        qm37.start(QM37_PROGRAM, QStringList{"--headless"} + arguments);
        ASSERT_TRUE(qm37.waitForStarted(kHangGuardMs));
    }
    QString out()
    {
        m_out += QString::fromUtf8(qm37.readAllStandardOutput());
        return m_out;
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, kHangGuardMs);
    }

    // Everything the program wrote and sent, once it has ended.
    void record(quint16 port)
    {
        ASSERT_TRUE(qm37.waitForFinished(kHangGuardMs));
        const QString stamp =
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(?:Z|[+-]\\d\\d:\\d\\d) ";
        QString text = out();
        text.replace(QRegularExpression(stamp, QRegularExpression::MultilineOption), "TIME ");
        text.replace(QStringLiteral("127.0.0.1:%1").arg(port), "127.0.0.1:PORT");
        transcript.line("== standard output");
        transcript.lines("", text.split('\n', Qt::SkipEmptyParts));
        transcript.line("== standard error");
        transcript.lines(
            "", QString::fromUtf8(qm37.readAllStandardError()).split('\n', Qt::SkipEmptyParts));
        transcript.line(QStringLiteral("== exit status %1%2")
                            .arg(qm37.exitCode())
                            .arg(qm37.exitStatus() == QProcess::NormalExit ? "" : " (crashed)"));
        transcript.line("== datagrams");
        while (auto d = unit->receive(200ms))
            transcript.datagram(*d);
    }

    TempDir dir;
    std::unique_ptr<UdpListener> unit;
    QProcess qm37;
    Transcript transcript;

  private:
    QString m_out;
};

TEST_F(HeadlessTranscriptTest, OneRunFromStartUpToSigterm)
{
    Http server;
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                                 "\nDifferenceToTurnOn=5\nWhenReadingsStop=sometimes\n");
    server.answer({Http::send(document("80.0", "70.0")), Http::close()});
    server.answer({Http::send(Http::response(503, "Service Unavailable", {"Connection: close"})),
                   Http::close()});
    server.answer({Http::hold(), Http::send(document("70.0", "70.0")), Http::close()});
    server.answer({Http::hang()});
    ASSERT_NO_FATAL_FAILURE(start({"--verbose"}));

    // The third reading waits until the tick after it has been refused.
    ASSERT_TRUE(waitFor([&] {
        return server.allRequests().size() == 3 && out().count("POST Failed !") == 2;
    })) << out().toStdString();
    server.release();
    // The fourth never gets an answer: SIGTERM ends it, before the next tick.
    ASSERT_TRUE(waitFor([&] { return server.allRequests().size() == 4; })) << out().toStdString();
    qm37.terminate();
    ASSERT_NO_FATAL_FAILURE(record(server.port()));
    transcript.check("headless.txt");
}

TEST_F(HeadlessTranscriptTest, AStartUpThatCannotComplete)
{
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1\nSnmpAddress=unit.local\n"
                             "MinimumSwitchSeconds=-1\n");
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(record(0));
    transcript.check("headless-cannot-start.txt");
}

} // namespace
} // namespace qm37::test
