// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows and sends for one run, recorded step by step and
// held to tests/transcripts/window.txt: a start-up with a control setting
// that cannot be used, a reading, a failed reading, a tick refused while a
// reading waits, and the reading after the failure.
#include "app/Banner.h"
#include "tests/app/FormFixture.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/transcripts/Transcript.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

QByteArray document(const QByteArray& sensor1, const QByteArray& sensor2)
{
    return Http::response(200, "OK", {"Content-Type: text/xml", "Connection: close"},
                          "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>" + sensor1 +
                              "</Temper>\r\n<Temper>" + sensor2 + "</Temper>\r\n</Corvus>\r\n");
}

class WindowTranscriptTest : public FormTest
{
  protected:
    // What the window holds now, and what it sent and showed since the last
    // step.
    void step(const QString& what)
    {
        out.line("== " + what);
        for (const QString& text : errors.texts)
            out.line("error box: " + text);
        errors.texts.clear();
        for (const std::string& d : datagrams())
            out.datagram(d);
        for (const char* name : {"laTS1", "laTS2", "laFanState", "laRTSState", "laONDiff"})
            out.line(QString::fromLatin1(name) + ": " + label(name)->text());
        const QPushButton* repeat = button("buReadRepeatedly");
        out.line("buReadRepeatedly: " + repeat->text() +
                 (repeat->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        for (const QString& line : logLines())
            out.line("log: " + normalised(line));
        out.lines("document: ", documentLines());
    }

    QString normalised(QString line) const
    {
        const QList<std::pair<QString, QString>> variable = {
            {creditLine1(), "<credit line 1>"},
            {creditLine2(), "<credit line 2>"},
            {"   " + socketBanner(), "   <socket banner>"},
            {"   " + httpBanner(), "   <http banner>"},
            {"        Version " + socketLayerVersionText(), "        Version <socket layer>"},
        };
        for (const auto& [text, token] : variable)
            if (line == text)
                return token;
        return line.replace(QStringLiteral("127.0.0.1:%1").arg(server.port()), "127.0.0.1:PORT");
    }

    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    Http server;
    Transcript out;
};

TEST_F(WindowTranscriptTest, OneRunFromStartUpToARecovery)
{
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                  "\nDifferenceToTurnOn=5\nWhenReadingsStop=sometimes\n");
    makeForm();
    step("start-up");
    form->show();
    step("first show");

    server.answer({Http::send(document("80.0", "70.0")), Http::close()});
    click("buReadTtures");
    step("a reading");

    server.answer({Http::send(Http::response(503, "Service Unavailable", {"Connection: close"})),
                   Http::close()});
    click("buReadTtures");
    step("a failed reading");

    // Repeat mode: the first tick's reading waits until the next tick has
    // been refused; then repeat mode is switched off and the unit answers.
    server.answer({Http::hold(), Http::send(document("70.0", "70.0")), Http::close()});
    bool released = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The refusal's lines, in a log that holds no end of a request yet.
        const QStringList log = logLines();
        if (released || server.allRequests().size() < 3 || !log.contains("POST Failed !") ||
            !log.filter(QRegularExpression("^RequestDone")).isEmpty())
            return;
        released = true;
        click("buReadRepeatedly");
        server.release();
    });
    watch.start(10);
    click("buReadRepeatedly");
    out.line("== repeat mode switched on");
    out.line("buReadRepeatedly: " + button("buReadRepeatedly")->text());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return released && label("laTS1")->text() == "70.0 deg F" &&
                   logLines().last() == "StatusCode = 200 (OK)";
        },
        kHangGuardMs));
    watch.stop();
    step("a tick refused while a reading waits, and the recovery");
    EXPECT_EQ(server.allRequests().size(), 3);

    out.check("window.txt");
}

} // namespace
} // namespace qm37::test
