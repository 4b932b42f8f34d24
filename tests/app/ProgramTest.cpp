// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program, started the way main() starts it, inside a private
// network namespace: its commands really go to 255.255.255.255 port 161.
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "core/outputs/SnmpDatagram.h"
#include "core/platform/FolderLock.h"
#include "tests/support/Controls.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/Isolation.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace qm37::test
{
namespace
{

// Counts the datagrams that had arrived when the main form first became
// visible.
class ShowWatcher : public QObject
{
  public:
    explicit ShowWatcher(UdpListener& unit) : m_unit(unit) {}
    std::vector<std::string> beforeShow;
    bool shown = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!shown && event->type() == QEvent::Show && watched == QM37f1) {
            shown = true;
            while (auto d = m_unit.receive(std::chrono::milliseconds(100)))
                beforeShow.push_back(*d);
        }
        return false;
    }

  private:
    UdpListener& m_unit;
};

TEST(ProgramTest, StartsReadsSwitchesTheFanAndSavesItsSettings)
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
    TempDir dir;
    dir.enter();
    ScriptedHttpServer server;
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + address + "\nDifferenceToTurnOn=3\n");
    server.answer({ScriptedHttpServer::send(ScriptedHttpServer::readings("80.0", "70.0")),
                   ScriptedHttpServer::close()});

    UdpListener unit(161, true);
    ShowWatcher watcher(unit);
    qApp->installEventFilter(&watcher);
    QTimer::singleShot(200, [] {
        QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
        edit(QM37f1, "IPPort")->setText("8080");
        QTest::mouseClick(button(QM37f1, "buQuit"), Qt::LeftButton);
    });
    runProgram();
    qApp->removeEventFilter(&watcher);

    EXPECT_EQ(watcher.beforeShow,
              (std::vector<std::string>{snmp::setRequest("lantern", snmp::kFanOffTail),
                                        snmp::setRequest("lantern", snmp::kDtrOnTail)}));
    EXPECT_EQ(unit.receive(), snmp::setRequest("lantern", snmp::kFanOnTail));
    EXPECT_EQ(server.allRequests().size(), 1);
    EXPECT_EQ(dir.read("QM37ini.txt"),
              "[Settings]\nIPAddress=" + address + "\nDifferenceToTurnOn=3\nPort=8080\n");
}

TEST(ProgramTest, TheWindowsCloseBoxSavesTheSettingsToo)
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
    TempDir dir;
    dir.enter();
    QTimer::singleShot(200, [] {
        edit(QM37f1, "IPAddress")->setText("10.0.0.7");
        QM37f1->close(); // what the window manager's close box does
    });
    runProgram();
    // A new settings file has the system's line ends.
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    EXPECT_NE(dir.read("QM37ini.txt").find("IPAddress=10.0.0.7" + eol), std::string::npos);
}

#ifdef __linux__
// (Linux only: it needs a network namespace of its own, which no process
// under wine can make.)
TEST(ProgramTest, WithoutAnyNetworkTheStartUpErrorIsShownAndStartUpCompletes)
{
    // A namespace of our own in which even loopback is down: every send fails.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "needs root or a user namespace";
    TempDir dir;
    dir.enter();
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.1.1.1\n");
    QString shown;
    QObject::connect(
        Application::instance(), &Application::errorBoxShowing, [&](const QString& text) {
            shown = text;
            QTimer::singleShot(0, [] { Application::instance()->errorBox()->accept(); });
        });
    // The box opens while the window is being made; Quit once it is up.
    bool readable = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QM37f1 || !QM37f1->isVisible())
            return;
        poll.stop();
        readable = button(QM37f1, "buReadTtures")->isEnabled();
        QTest::mouseClick(button(QM37f1, "buQuit"), Qt::LeftButton);
    });
    poll.start(10);
    runProgram();
    EXPECT_EQ(shown, "Error 10051 in function TryToSend failed\r\nNetwork is unreachable.");
    EXPECT_TRUE(readable);
    EXPECT_EQ(dir.read("QM37ini.txt"),
              "[Settings]\nIPAddress=10.1.1.1\nPort=80\nDifferenceToTurnOn=5\n");
}
#endif

// Another QM37 holds the folder: the window says so and ends, before it has
// read, sent or written anything.
TEST(ProgramTest, AnotherQM37InTheFolderIsToldAndNothingIsDone)
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
    TempDir dir;
    dir.enter();
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.1.1.1\n");
    FolderLock other;
    ASSERT_EQ(other.tryLock("QM37.lock"), FolderLock::Outcome::Taken);
    UdpListener unit(161, true);
    ErrorBoxRecorder boxes;
    EXPECT_EQ(runProgram(), 1);
    EXPECT_EQ(boxes.texts,
              std::vector<QString>{QStringLiteral("Another QM37 is using this folder: %1.")
                                       .arg(QString::fromStdString(dir.path().string()))});
    EXPECT_EQ(QM37f1, nullptr);
    EXPECT_EQ(unit.receive(std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nIPAddress=10.1.1.1\n");
}

} // namespace
} // namespace qm37::test
