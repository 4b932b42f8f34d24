// SPDX-License-Identifier: GPL-3.0-or-later
// Faults QM37 must live through, end to end: the whole program runs in this
// process, in a loopback-only network namespace (and a mount namespace) of
// each test's own, against the simulated unit's process or a scripted server
// that stalls, trickles or vanishes, and in a working directory that turns
// read-only under it.
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "app/toolkit/Memo.h"
#include "engine/Thermostat.h"
#include "engine/http/HttpCli.h"
#include "tests/support/Controls.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/Isolation.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm37::test
{
namespace
{

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString kReadingDone = "RequestDone, no error. Status =200";

class FaultsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork(CLONE_NEWNS));
        // Mounts made here stay in this namespace.
        ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        m_dir.enter();
    }

    // Runs QM37 with these settings; script runs once the window is up, then
    // Quit is clicked. Returns the texts of the error boxes shown.
    QStringList runQM37(const std::string& settings, const std::function<void()>& script)
    {
        m_dir.write("QM37ini.txt", settings);
        const std::vector<QString> shown = runProgramWith(script);
        return QStringList(shown.begin(), shown.end());
    }

    TempDir m_dir;
};

TEST_F(FaultsTest, RepeatModeResumesByItselfWhenTheUnitComesBack)
{
    auto sim = std::make_unique<SimProcess>(QStringList{"--readings", "80,70"}, 8080);
    ASSERT_TRUE(sim->started()) << sim->out().join('\n').toStdString();
    LogRecorder log;
    int servedBefore = 0;
    int servedAfter = 0;
    const QStringList errors = runQM37("[Settings]\nIPAddress=127.0.0.1:8080\n", [&] {
        log.attach(memo(QM37f1, "DisplayMemo"));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
        ASSERT_TRUE(log.waitFor(kReadingDone));
        EXPECT_EQ(label(QM37f1, "laTS1")->text(), "80.0 deg F");

        // The unit goes away mid-run, with QM37's kept connection open.
        int failed = 0;
        QObject::connect(QM37f1->findChild<Thermostat*>(), &Thermostat::readingFailed, QM37f1,
                         [&] { ++failed; });
        sim->stop();
        servedBefore = sim->served();
        const int down = log.size();
        EXPECT_TRUE(log.waitFor("ReasonPhrase = Connection refused (Error #10061)", down));
        // Repeat mode goes on while the unit is away: tick after tick fails
        // (each logging what the last one did, which leaves the log as it
        // is).
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed >= 2; }, kHangGuardMs)) << log.dump();

        sim = std::make_unique<SimProcess>(QStringList{"--readings", "71,70"}, 8080);
        ASSERT_TRUE(sim->started()) << sim->out().join('\n').toStdString();
        const int up = log.size();
        EXPECT_TRUE(log.waitFor(kReadingDone, up)) << log.dump();
        EXPECT_TRUE(QTest::qWaitFor([&] { return label(QM37f1, "laTS1")->text() == "71.0 deg F"; },
                                    kHangGuardMs));
        // Still reading, tick after tick.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim->served() >= 3; }, kHangGuardMs));
        servedAfter = sim->served();
        EXPECT_TRUE(timer(QM37f1)->isActive());
    });
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_GE(servedBefore, 1);
    EXPECT_GE(servedAfter, 3);
}

TEST_F(FaultsTest, AUnitThatNeverAnswersTimesOutAndTheNextTickReads)
{
    ScriptedHttpServer server;
    server.answer({ScriptedHttpServer::hang()});
    for (int i = 0; i < 5; ++i)
        server.answer({ScriptedHttpServer::send(ScriptedHttpServer::readings("80.0", "70.0")),
                       ScriptedHttpServer::close()});
    LogRecorder log;
    std::chrono::milliseconds waited{};
    const QStringList errors =
        runQM37("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) + "\n", [&] {
            log.attach(memo(QM37f1, "DisplayMemo"));
            QM37f1->findChild<HttpCli*>()->setTimeout(1500ms);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
            // Given up well before the product's 30 s limit would end the
            // cycle, so that it is the 1.5 s set here that ends it.
            EXPECT_TRUE(log.waitFor("ReasonPhrase = Connection timed out (Error #10060)", 0, 20000))
                << log.dump();
            waited = std::chrono::milliseconds(clock.elapsed());
            const int timedOut = log.size();
            EXPECT_TRUE(log.waitFor(kReadingDone, timedOut)) << log.dump();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return label(QM37f1, "laTS1")->text() == "80.0 deg F"; }, kHangGuardMs));
        });
    EXPECT_THAT(errors, IsEmpty());
    // The stalled cycle ended by the time limit, not before it: the first
    // tick comes about 900 ms after the click, the limit 1500 ms later.
    EXPECT_GE(waited, 2000ms);
    std::printf("the stalled cycle ended %lld ms after repeat mode began\n",
                static_cast<long long>(waited.count()));
    EXPECT_GE(server.allRequests().size(), 2);
}

TEST_F(FaultsTest, AUnitSendingOneBytePerTenthOfASecondLeavesTheWindowResponsive)
{
    // Short enough to take a few seconds at this pace.
    const QByteArray answer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\nC\nS\n<Temper>70.0<\n<Temper>70.0<\n";
    ScriptedHttpServer::Script script;
    for (char byte : answer) {
        script.push_back(ScriptedHttpServer::send(QByteArray(1, byte)));
        script.push_back(ScriptedHttpServer::wait(100));
    }
    script.push_back(ScriptedHttpServer::close());
    ScriptedHttpServer server;
    server.answer(script);

    QString fanDuringWait;
    bool waitingAtClick = false;
    bool clicked = false;
    int ticksBeforeClick = 0;
    int ticksAfterClick = 0;
    std::chrono::milliseconds cycle{};
    const QStringList errors =
        runQM37("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) + "\n", [&] {
            // A timer that should keep ticking through the wait, and a click
            // on the fan button in the middle of it.
            // The click on "Read once" returns when the reading is over.
            bool reading = false;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (reading)
                    ++(clicked ? ticksAfterClick : ticksBeforeClick);
            });
            ticker.start(20);
            QTimer::singleShot(2000, [&] {
                waitingAtClick = reading;
                QTest::mouseClick(button(QM37f1, "buFanOn"), Qt::LeftButton);
                fanDuringWait = label(QM37f1, "laFanState")->text();
                clicked = true;
            });
            QElapsedTimer clock;
            clock.start();
            reading = true;
            QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
            reading = false;
            cycle = std::chrono::milliseconds(clock.elapsed());
            ticker.stop();
        });
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_GE(cycle, std::chrono::milliseconds(100 * (answer.size() - 1)));
    EXPECT_TRUE(waitingAtClick);
    EXPECT_EQ(fanDuringWait, "Fan: ON");
    // The document came whole and decided the fan: equal readings, off.
    EXPECT_EQ(m_dir.read("temper.xml"), "C\nS\n<Temper>70.0<\n<Temper>70.0<\n");
    // The window went on serving its events through the wait, before the
    // click and after it; one that waited by blocking would not tick until
    // the exchange was over. How long it goes unserved at most is a figure
    // of the cycle benchmark, not a verdict here.
    EXPECT_GT(ticksBeforeClick, 0);
    EXPECT_GT(ticksAfterClick, 0);
    std::printf("%lld bytes in %lld ms\n", static_cast<long long>(answer.size()),
                static_cast<long long>(cycle.count()));
}

// Binds the working directory over itself so it can be made read-only in
// this mount namespace alone; root ignores mode bits, not a read-only mount.
class ReadOnlyMount
{
  public:
    explicit ReadOnlyMount(const std::filesystem::path& dir) : m_dir(dir)
    {
        m_ok = mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               chdir(dir.c_str()) == 0; // onto the new mount
    }
    ~ReadOnlyMount()
    {
        if (m_ok)
            umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    bool makeReadOnly()
    {
        return mount(nullptr, m_dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

  private:
    std::filesystem::path m_dir;
    bool m_ok = false;
};

TEST_F(FaultsTest, AWorkingDirectoryTurnedReadOnlyFailsCyclesAndTheSaveButKeepsTheOldFiles)
{
    ScriptedHttpServer server;
    for (int i = 0; i < 20; ++i)
        server.answer({ScriptedHttpServer::send(ScriptedHttpServer::readings("80.0", "70.0")),
                       ScriptedHttpServer::close()});
    ReadOnlyMount mount(m_dir.path());
    ASSERT_TRUE(mount.ok()) << std::strerror(errno);
    const std::string settings =
        "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) + "\nPort=80\n";
    LogRecorder log;
    const QStringList errors = runQM37(settings, [&] {
        log.attach(memo(QM37f1, "DisplayMemo"));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
        ASSERT_TRUE(log.waitFor(kReadingDone));
        int failed = 0;
        QObject::connect(QM37f1->findChild<Thermostat*>(), &Thermostat::readingFailed, QM37f1,
                         [&] { ++failed; });
        ASSERT_TRUE(mount.makeReadOnly()) << std::strerror(errno);
        const int readOnly = log.size();
        EXPECT_TRUE(log.waitFor("Using default file name: HttpTst.htm", readOnly)) << log.dump();
        // The next cycles fail the same way, and each is logged as a failure
        // (each logging what the last one did, which leaves the log as it
        // is).
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed >= 2; }, kHangGuardMs)) << log.dump();
        const QStringList shown = memo(QM37f1, "DisplayMemo")->toPlainText().split(u'\n');
        EXPECT_TRUE(shown.contains("Error opening file: Cannot create file temper.xml"))
            << log.dump();
        EXPECT_TRUE(shown.contains("POST Failed !")) << log.dump();
        // A change the save at exit would write.
        edit(QM37f1, "IPPort")->setText("8081");
    });
    // No error box during the run; the one at exit names the settings file.
    EXPECT_THAT(errors, ElementsAre("Unable to write to ./QM37ini.txt."));
    EXPECT_EQ(m_dir.read("QM37ini.txt"), settings);
    EXPECT_EQ(m_dir.read("temper.xml"), "<Corvus>\n<Sensors>\n<Temper>80.0</Temper>\n"
                                        "<Temper>70.0</Temper>\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("HttpTst.htm")));
}

// A working folder with little room: a document that fills it fails the
// reading and says why, and is removed again, so the save at exit has room.
TEST_F(FaultsTest, AFullDiskFailsTheReadingSaysSoAndLeavesRoomForTheSave)
{
    ASSERT_EQ(mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, "size=256k"), 0)
        << std::strerror(errno);
    ASSERT_EQ(chdir(m_dir.path().c_str()), 0); // onto the new mount
    ScriptedHttpServer server;
    server.answer({ScriptedHttpServer::send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"),
                   ScriptedHttpServer::fill(1024 * 1024, "<Filler>0123456789</Filler>\r\n"),
                   ScriptedHttpServer::close()});
    const std::string settings =
        "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) + "\nPort=80\n";
    LogRecorder log;
    const QStringList errors = runQM37(settings, [&] {
        log.attach(memo(QM37f1, "DisplayMemo"));
        QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
        EXPECT_EQ(
            log.countHolding("ReasonPhrase = Cannot store the document: No space left on device"),
            1)
            << log.dump();
        edit(QM37f1, "IPPort")->setText("8081");
    });
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("temper.xml")));
    EXPECT_EQ(m_dir.read("QM37ini.txt"),
              "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                  "\nPort=8081\nDifferenceToTurnOn=5\n");
    umount2(m_dir.path().c_str(), MNT_DETACH);
}

} // namespace
} // namespace qm37::test
