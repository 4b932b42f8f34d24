// SPDX-License-Identifier: GPL-3.0-or-later
// qm37 --headless as its own process, against the simulated unit's process
// or a scripted unit, each test in a loopback-only network namespace of its
// own: what it sends, what it says, and how it ends.
#include "tests/support/Isolation.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include "core/outputs/SnmpDatagram.h"
#include "core/platform/FolderLock.h"
#include "engine/Thermostat.h"
#include "faces/headless/HeadlessFace.h"
#include "tests/support/UdpListener.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// qm37 --headless with its output lines, each split into time and words.
class HeadlessProcess
{
  public:
    // childSetup runs in the child before the program starts (async-signal-
    // safe calls only), folder is its working folder.
    explicit HeadlessProcess(
        const QStringList& arguments, const std::function<void()>& childSetup = {},
        const std::filesystem::path& folder = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        if (childSetup)
            m_process.setChildProcessModifier(childSetup);
        if (!folder.empty())
            m_process.setWorkingDirectory(QString::fromStdString(folder.string()));
        m_process.start(QM37_PROGRAM, QStringList{"--headless"} + arguments);
        m_started = m_process.waitForStarted(kHangGuardMs);
    }
    ~HeadlessProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool started() const { return m_started; }
    QProcess& process() { return m_process; }

    // The words of every line written so far, without the time.
    QStringList lines()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList words;
        for (const QString& line : m_out.split('\n', Qt::SkipEmptyParts)) {
            const auto match = kStamped.match(line);
            words << (match.hasMatch() ? match.captured(2) : "UNSTAMPED: " + line);
        }
        return words;
    }
    QString errors()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool waitForLine(const QString& words)
    {
        return QTest::qWaitFor([&] { return lines().contains(words); }, kHangGuardMs);
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // Exit status after it ended by itself or by a signal; -1 on a hang.
    int exitStatus()
    {
        if (!m_process.waitForFinished(kHangGuardMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    // An ISO 8601 time with its offset, a blank, then the words.
    static inline const QRegularExpression kStamped{
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(?:Z|[+-]\\d\\d:\\d\\d)) (.*)$"};

  private:
    QProcess m_process;
    QString m_out;
    QString m_err;
    bool m_started = false;
};

class HeadlessFaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
        m_dir.enter();
    }

    std::string settingsFor(quint16 port, const std::string& more = {})
    {
        return "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(port) +
               "\nDifferenceToTurnOn=5\n" + more;
    }

    TempDir m_dir;
};

TEST_F(HeadlessFaceTest, SwitchesTheUnitsFanAndGoesOnThroughAUnitThatGoesAway)
{
    auto sim = std::make_unique<SimProcess>(QStringList{"--readings", "80,70"}, 8090);
    ASSERT_TRUE(sim->started()) << sim->err().join('\n').toStdString();
    const std::string settings = settingsFor(8090);
    m_dir.write("QM37ini.txt", settings);
    HeadlessProcess qm37({});
    ASSERT_TRUE(qm37.started());

    // The start-up commands in order, then the first reading switches on.
    ASSERT_TRUE(sim->waitForChanges(3)) << qm37.errors().toStdString();
    EXPECT_THAT(sim->outputChanges(), ElementsAre("fan off", "DTR on", "fan on"));
    ASSERT_TRUE(qm37.waitForLine("Fan: ON")) << qm37.lines().join('\n').toStdString();
    EXPECT_THAT(qm37.lines().mid(0, 4),
                ElementsAre("QM37 started: reading 127.0.0.1:8090 every 900 ms, settings "
                            "./QM37ini.txt",
                            "Fan: OFF", "DTR: ON", "Fan: ON"));

    // The unit goes away for two readings or more, and comes back with
    // readings that switch off.
    sim->stop();
    EXPECT_TRUE(qm37.waitForLine("Reading failed: Connection refused (Error #10061)"))
        << qm37.lines().join('\n').toStdString();
    QTest::qWait(2 * Thermostat::kRepeatIntervalMillis);
    sim = std::make_unique<SimProcess>(QStringList{"--readings", "70,70"}, 8090);
    ASSERT_TRUE(sim->started());
    EXPECT_TRUE(qm37.waitForLine("Fan: OFF")) << qm37.lines().join('\n').toStdString();
    EXPECT_TRUE(qm37.waitForLine("Readings resumed: 70 and 70 deg F"))
        << qm37.lines().join('\n').toStdString();
    ASSERT_TRUE(sim->waitForChanges(1));
    EXPECT_EQ(sim->outputChanges().first(), "fan off");

    // One line per switch of the fan. The failed readings made one line
    // (less than a minute went by), and the first reading after them one
    // more that says they resumed.
    const QStringList lines = qm37.lines();
    EXPECT_EQ(lines.filter(QRegularExpression("^Fan: ")).size(), 3);
    EXPECT_EQ(lines.mid(4), (QStringList{"Reading failed: Connection refused (Error #10061)",
                                         "Fan: OFF", "Readings resumed: 70 and 70 deg F"}));
    EXPECT_EQ(qm37.process().state(), QProcess::Running);
    qm37.process().terminate();
    EXPECT_EQ(qm37.exitStatus(), 0);
    EXPECT_EQ(qm37.lines().last(), "QM37 stopped");
    EXPECT_EQ(m_dir.read("QM37ini.txt"), settings) << "never written";
    EXPECT_EQ(qm37.errors(), "");
}

TEST_F(HeadlessFaceTest, SigtermDuringAReadingEndsItAtOnceWithStatusZero)
{
    ScriptedHttpServer unit;
    unit.answer({ScriptedHttpServer::wait(30000),
                 ScriptedHttpServer::send(ScriptedHttpServer::response(200, "OK"))});
    m_dir.write("elsewhere.ini", settingsFor(unit.port()));
    HeadlessProcess qm37({"--settings", "elsewhere.ini", "--verbose"});
    ASSERT_TRUE(qm37.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.allRequests().size() == 1; }, kHangGuardMs));

    QElapsedTimer clock;
    clock.start();
    qm37.process().terminate();
    EXPECT_EQ(qm37.exitStatus(), 0);
    // Only a guard against waiting for the unit: the unit would answer after 30 s.
    EXPECT_LT(clock.elapsed(), 20000);
    // The reading given up on purpose is logged as the window logs it, and
    // is no failed reading.
    const QStringList lines = qm37.lines();
    EXPECT_THAT(lines.mid(lines.size() - 4),
                ElementsAre("POST Failed !", "StatusCode   = 404",
                            "ReasonPhrase = Connection aborted on request", "QM37 stopped"));
    EXPECT_TRUE(lines.filter("Reading failed").isEmpty());
}

TEST_F(HeadlessFaceTest, WithVerboseEveryLogLineComesInTheWindowsWords)
{
    SimProcess sim(QStringList{"--readings", "80,70"});
    ASSERT_TRUE(sim.started());
    m_dir.write("QM37ini.txt", settingsFor(sim.httpPort(), "HistoryFile=/nowhere/other.csv\n"));
    HeadlessProcess qm37({"--verbose", "--history", "history.csv"});
    ASSERT_TRUE(qm37.waitForLine("StatusCode = 200 (OK)")) << qm37.lines().join('\n').toStdString();
    // Each reading goes into the history file given on the command line.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_dir.read("history.csv").find(",80,70,5,on\n") != std::string::npos; },
        kHangGuardMs));
    EXPECT_EQ(m_dir.read("history.csv").rfind("time,sensor1,sensor2,difference,fan\n", 0), 0u);
    // It takes the place of the setting's file, which is never opened.
    EXPECT_EQ(qm37.errors().indexOf("other.csv"), -1) << qm37.errors().toStdString();
    const QStringList lines = qm37.lines();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(sim.httpPort());
    const qsizetype from = lines.indexOf("Not using proxy");
    ASSERT_GE(from, 0);
    EXPECT_EQ(lines.mid(from, 10),
              (QStringList{"Not using proxy", "cmd> POST /temper.xml HTTP/1.0",
                           "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                           "cmd> Connection: Keep-Alive", "cmd> Content-Type: text/plain",
                           "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)", "cmd> Host: " + host,
                           "cmd> Content-Length: 0", "cmd> ", "text/xml => temper.xml"}));
    EXPECT_TRUE(lines.filter("UNSTAMPED").isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(m_dir.read("temper.xml").find("<Temper>80.0</Temper>") != std::string::npos);
}

TEST_F(HeadlessFaceTest, AStartUpItCannotCompleteEndsItWithAClearMessage)
{
    struct Case {
        std::string settings;
        QString message;
    } cases[] = {
        {"", "qm37: no unit address: set IPAddress= in the [Settings] section of "
             "./QM37ini.txt\n"},
        {"[Settings]\nIPAddress=Set to Corvus's\n",
         "qm37: no unit address: set IPAddress= in the [Settings] section of ./QM37ini.txt\n"},
        {"[Settings]\nIPAddress=127.0.0.1\nSnmpAddress=unit.local\n",
         "qm37: cannot start: SnmpAddress=unit.local in the settings file is not a dotted IPv4 "
         "address: no command is sent\n"},
        {"[Settings]\nIPAddress=127.0.0.1\nCommunity=\n",
         "qm37: cannot start: The Community setting is empty;"},
        // Every other key that cannot be used is named too, and the cause
        // shared by both start-up commands once.
        {"[Settings]\nIPAddress=127.0.0.1\nSnmpAddress=unit.local\nMinimumSwitchSeconds=x\n",
         "qm37: MinimumSwitchSeconds=x is not a whole number of seconds from 0 to 86400: the fan "
         "may switch after every reading\n"
         "qm37: cannot start: SnmpAddress=unit.local in the settings file is not a dotted IPv4 "
         "address: no command is sent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        std::filesystem::remove(m_dir.file("QM37ini.txt"));
        if (!c.settings.empty())
            m_dir.write("QM37ini.txt", c.settings);
        HeadlessProcess qm37({});
        EXPECT_EQ(qm37.exitStatus(), 1);
        EXPECT_TRUE(qm37.errors().startsWith(c.message)) << qm37.errors().toStdString();
        EXPECT_EQ(qm37.errors().count("no command is sent"), c.message.count("no command is sent"))
            << qm37.errors().toStdString();
        // No output is said to be switched when its command did not go out.
        EXPECT_TRUE(qm37.lines().filter(QRegularExpression("^(Fan|DTR): ")).isEmpty())
            << qm37.lines().join('\n').toStdString();
    }
}

// --unicast-only, for one unit of several: settings that would broadcast a
// command or name a face that cannot run end start-up with status 2 before
// any command goes out; settings it takes run as without it, and without it
// nothing changes.
TEST_F(HeadlessFaceTest, UnicastOnlyRefusesSettingsThatWouldReachEveryUnit)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const std::string takenAddress = "127.0.0.1:" + std::to_string(taken.serverPort());
    const std::string file = (m_dir.path() / "unit.ini").string();
    const std::string notStarted = "qm37: --unicast-only: not started: the settings file " + file;
    struct Case {
        std::string more;
        bool unicastOnly;
        // Empty: it runs until SIGTERM.
        std::string errors;
    } cases[] = {
        {"", true,
         notStarted + " has no SnmpAddress=: every command would be broadcast to every "
                      "unit\n"},
        {"SnmpAddress=255.255.255.255\n", true,
         "qm37: SnmpAddress=255.255.255.255 in the settings file is the broadcast address, not one "
         "unit's: no command is sent\n" +
             notStarted + " has no SnmpAddress= of one unit's\n"},
        {"SnmpAddress=127.0.0.1\nMetricsAddress=localhost:9100\n", true,
         "qm37: MetricsAddress=localhost:9100 is not a dotted IPv4 address and a port, such as "
         "127.0.0.1:9437: no metrics are served\n" +
             notStarted + " has a value that cannot be used\n"},
        {"SnmpAddress=127.0.0.1\nMetricsAddress=" + takenAddress + "\n", true,
         "qm37: Metrics cannot be served on " + takenAddress +
             ": the port is in use by another program\n" + notStarted +
             " has a value that cannot be used\n"},
        {"SnmpAddress=127.0.0.1\nMqttBroker=127.0.0.1:1\nMqttNodeId=bad id\n", true,
         "qm37: MqttNodeId=bad id is not letters, digits, '_' and '-': MQTT is off\n" + notStarted +
             " has a value that cannot be used\n"},
        {"SnmpAddress=127.0.0.1\n", true, ""},
        {"", false, ""},
    };
    UdpListener snmp(161, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more + (c.unicastOnly ? " with --unicast-only" : ""));
        m_dir.write("unit.ini", "[Settings]\nIPAddress=127.0.0.1:9\n" + c.more);
        QStringList arguments{"--settings", QString::fromStdString(file)};
        if (c.unicastOnly)
            arguments << "--unicast-only";
        HeadlessProcess qm37(arguments);
        if (c.errors.empty()) {
            EXPECT_TRUE(qm37.waitForLine("DTR: ON")) << qm37.errors().toStdString();
            EXPECT_TRUE(snmp.receive()) << "the start-up commands go out";
            qm37.process().terminate();
            EXPECT_EQ(qm37.exitStatus(), 0);
        } else {
            EXPECT_EQ(qm37.exitStatus(), 2);
            EXPECT_EQ(qm37.errors().toStdString(), c.errors);
            EXPECT_TRUE(qm37.lines().isEmpty()) << qm37.lines().join('\n').toStdString();
            EXPECT_FALSE(snmp.receive(std::chrono::milliseconds(100))) << "no command goes out";
        }
        while (snmp.receive(std::chrono::milliseconds(100))) {
        }
    }
}

// A settings file that cannot be read is told as what it is, not as a
// missing unit address, and at once: a FIFO is never opened, a file of
// 200 MB never read.
TEST_F(HeadlessFaceTest, ASettingsFileThatCannotBeReadIsToldAsWhatItIs)
{
    std::filesystem::create_directory(m_dir.file("folder.ini"));
    ASSERT_EQ(::mkfifo(m_dir.file("fifo.ini").c_str(), 0666), 0);
    const bool device = ::mknod(m_dir.file("zero.ini").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    // Sparse: large, yet taking no room.
    for (const char* large : {"large.ini", "QM37ini.txt"}) {
        m_dir.write(large, settingsFor(80));
        std::filesystem::resize_file(m_dir.file(large), 200'000'000);
    }
    const QString size = "it is 200000000 bytes, more than the 1048576 bytes it may hold";
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"--settings", "missing.ini"},
         "Cannot read the settings file missing.ini: " +
             QString::fromStdString(std::generic_category().message(ENOENT))},
        {{"--settings", "folder.ini"},
         "Cannot read the settings file folder.ini: it is a folder, not a regular file"},
        {{"--settings", "fifo.ini"},
         "Cannot read the settings file fifo.ini: it is a FIFO, not a regular file"},
        {{"--settings", "zero.ini"},
         "Cannot read the settings file zero.ini: it is a device, not a regular file"},
        {{"--settings", "large.ini"}, "Cannot read the settings file large.ini: " + size},
        {{}, "Cannot read the settings file ./QM37ini.txt: " + size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        if (c.arguments.contains("zero.ini") && !device) {
            std::printf("not tried (needs root): a device node\n");
            continue;
        }
        HeadlessProcess qm37(c.arguments);
        EXPECT_EQ(qm37.exitStatus(), 1);
        EXPECT_EQ(qm37.errors(), "qm37: " + c.message + "\n");
        EXPECT_TRUE(qm37.lines().isEmpty()) << qm37.lines().join('\n').toStdString();
    }
}

// With --data-folder the messages name the settings file in that folder.
TEST_F(HeadlessFaceTest, WithDataFolderTheMessagesNameTheFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(m_dir.path().string()));
    environment.remove("XDG_DATA_HOME");
    HeadlessProcess qm37({"--data-folder"}, {}, {}, environment);
    EXPECT_EQ(qm37.exitStatus(), 1);
    EXPECT_EQ(qm37.errors().toStdString(),
              "qm37: no unit address: set IPAddress= in the [Settings] section of " +
                  (m_dir.path() / ".local/share/qm37/QM37ini.txt").string() + "\n");
}

// A history file that is a FIFO with no reader held start-up for good; it
// is refused at once, the error says so, and the readings go on.
TEST_F(HeadlessFaceTest, AHistoryFileThatIsAFifoIsRefusedAndReadingsGoOn)
{
    SimProcess sim(QStringList{"--readings", "80,70"});
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(::mkfifo(m_dir.file("history.csv").c_str(), 0666), 0);
    m_dir.write("QM37ini.txt", settingsFor(sim.httpPort(), "HistoryFile=history.csv\n"));
    HeadlessProcess qm37({});
    ASSERT_TRUE(qm37.waitForLine("Fan: ON")) << qm37.errors().toStdString();
    EXPECT_TRUE(sim.waitForChanges(3));
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on", "fan on"));
    EXPECT_EQ(qm37.errors(), "qm37: Cannot record the history in history.csv: it is a FIFO, not "
                             "a regular file\n");
    EXPECT_TRUE(qm37.lines().contains(
        "Setting HistoryFile=history.csv not used: no history file is written"))
        << qm37.lines().join('\n').toStdString();
    EXPECT_EQ(std::filesystem::status(m_dir.file("history.csv")).type(),
              std::filesystem::file_type::fifo);
    qm37.process().terminate();
    EXPECT_EQ(qm37.exitStatus(), 0);
}

// Fan commands that reach the unit's SNMP port, in order: "on" or "off".
class FanCommands
{
  public:
    explicit FanCommands(UdpListener& unit) : m_unit(unit) {}
    QStringList take()
    {
        using namespace std::chrono_literals;
        while (const auto d = m_unit.receive(0ms)) {
            if (*d == snmp::setRequest("lantern", snmp::kFanOnTail))
                m_seen << "on";
            else if (*d == snmp::setRequest("lantern", snmp::kFanOffTail))
                m_seen << "off";
        }
        return m_seen;
    }
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return take().size() >= count; }, kHangGuardMs);
    }

  private:
    UdpListener& m_unit;
    QStringList m_seen;
};

// Answers that switch the fan with every reading: on, off, on, ...
void answerAlternately(ScriptedHttpServer& unit, int count)
{
    for (int i = 0; i < count; ++i)
        unit.answer({ScriptedHttpServer::send(
                         ScriptedHttpServer::readings(i % 2 ? "70.0" : "80.0", "70.0")),
                     ScriptedHttpServer::close()});
}

// Lines nobody reads must not hold the thermostat: a reader that lags, or
// never reads, costs lines.
TEST_F(HeadlessFaceTest, BehindAPipeNobodyReadsItKeepsSwitchingTheFanAndEndsOnSigterm)
{
    ScriptedHttpServer unit;
    answerAlternately(unit, 100);
    UdpListener snmp(161, true);
    FanCommands fan(snmp);
    m_dir.write("QM37ini.txt", settingsFor(unit.port()));
    // A pipe of one page, never read, for standard output.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETPIPE_SZ, 4096);
    HeadlessProcess qm37({"--verbose"}, [out] { ::dup2(out[1], 1); });
    ::close(out[1]);
    ASSERT_TRUE(qm37.started());

    // About 1.5 KiB a reading: the page is full after the third; the fan
    // goes on being switched with every reading well beyond that.
    EXPECT_TRUE(fan.waitFor(13)) << fan.take().join(' ').toStdString();
    // Start-up's "off", then each reading's, in turn.
    const QStringList commands = fan.take();
    QStringList expected;
    for (qsizetype i = 0; i < commands.size(); ++i)
        expected << (i % 2 ? "on" : "off");
    EXPECT_EQ(commands, expected);

    QElapsedTimer clock;
    clock.start();
    qm37.process().terminate();
    EXPECT_EQ(qm37.exitStatus(), 0) << qm37.errors().toStdString();
    EXPECT_LT(clock.elapsed(), 1000) << "SIGTERM ends it within a second, whoever reads";
    ::close(out[0]);
}

TEST_F(HeadlessFaceTest, ASecondInTheSameFolderIsRefusedAlsoAfterTheFirstWasKilled)
{
    SimProcess sim(QStringList{"--readings", "80,70"});
    ASSERT_TRUE(sim.started());
    m_dir.write("QM37ini.txt", settingsFor(sim.httpPort()));
    HeadlessProcess first({});
    ASSERT_TRUE(first.waitForLine("Fan: ON")) << first.errors().toStdString();

    const QString refused = QStringLiteral("qm37: Another QM37 is using this folder: %1.\n")
                                .arg(QString::fromStdString(m_dir.path().string()));
    {
        HeadlessProcess second({"--settings", "QM37ini.txt"});
        EXPECT_EQ(second.exitStatus(), 1);
        EXPECT_EQ(second.errors(), refused);
        EXPECT_THAT(second.lines(), IsEmpty());
    }
    // Killed, it leaves its lock file, which never blocks the next.
    first.process().kill();
    ASSERT_EQ(first.exitStatus(), -2);
    ASSERT_TRUE(std::filesystem::exists(m_dir.file("QM37.lock")));
    HeadlessProcess next({});
    EXPECT_TRUE(next.waitForLine("Fan: ON")) << next.errors().toStdString();
    {
        HeadlessProcess another({});
        EXPECT_EQ(another.exitStatus(), 1);
        EXPECT_EQ(another.errors(), refused);
    }
    next.process().terminate();
    EXPECT_EQ(next.exitStatus(), 0);
}

// A lookup of the unit's name that the DNS server never answers is still
// running on Qt's lookup thread when SIGTERM comes: the end does not wait
// for it (it did, some ten seconds).
TEST_F(HeadlessFaceTest, SigtermWhileTheUnitsNameIsLookedUpEndsItAtOnce)
{
    // A resolver of the test's own, in a mount namespace of its own: a DNS
    // server on loopback that takes every query and answers none.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    m_dir.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    ASSERT_EQ(
        ::mount(m_dir.file("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr),
        0);
    UdpListener dns(53);
    m_dir.write("QM37ini.txt", "[Settings]\nIPAddress=corvus-unit.qm37.test\n");
    HeadlessProcess qm37({});
    ASSERT_TRUE(qm37.started());
    ASSERT_TRUE(dns.receive(std::chrono::milliseconds(kHangGuardMs)).has_value())
        << "the first reading looks the name up";

    QElapsedTimer clock;
    clock.start();
    qm37.process().terminate();
    EXPECT_EQ(qm37.exitStatus(), 0);
    EXPECT_LT(clock.elapsed(), 1000) << "SIGTERM ends it within a second";
    EXPECT_EQ(qm37.lines().last(), "QM37 stopped");
}

// Files opened in a folder, as inotify tells them.
class OpenedFiles
{
  public:
    explicit OpenedFiles(const std::filesystem::path& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN);
    }
    ~OpenedFiles() { ::close(m_fd); }
    bool contains(const QString& name)
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    m_names << QString::fromLocal8Bit(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_names.contains(name);
    }

  private:
    int m_fd;
    QStringList m_names;
};

// A signal at any stage of start-up ends QM37 as one later does: once
// start-up is through, with "QM37 stopped" and status 0; SIGPIPE, sent or
// from a reader gone, never ends it.
TEST_F(HeadlessFaceTest, SignalsAtEachStageOfStartUp)
{
    struct Stage {
        const char* what;
        int signal;
        bool brokenPipe = false; // standard output's reader gone from the start
    } stages[] = {
        {"the lock file opened", SIGTERM},
        {"the settings file opened", SIGINT},
        {"the history file opened", SIGHUP},
        {"a start-up command sent", SIGTERM},
        {"the first reading asked for", SIGTERM},
        {"the settings file opened", SIGPIPE},
        {"the first reading asked for", SIGTERM, true},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(std::string(stage.what) + ", signal " + std::to_string(stage.signal) +
                     (stage.brokenPipe ? ", output to a pipe nobody reads" : ""));
        TempDir folder;
        ScriptedHttpServer unit;
        unit.answer({ScriptedHttpServer::hang()});
        UdpListener snmp(161, true);
        folder.write("QM37ini.txt", settingsFor(unit.port()));
        OpenedFiles opened(folder.path());
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        std::function<void()> setup;
        if (stage.brokenPipe) {
            ::close(out[0]);
            setup = [out] { ::dup2(out[1], 1); };
        }
        HeadlessProcess qm37({"--history", "history.csv"}, setup, folder.path());
        ::close(out[1]);
        if (!stage.brokenPipe)
            ::close(out[0]);
        ASSERT_TRUE(qm37.started());

        const std::map<std::string, std::function<bool()>> reached{
            {"the lock file opened", [&] { return opened.contains("QM37.lock"); }},
            {"the settings file opened", [&] { return opened.contains("QM37ini.txt"); }},
            {"the history file opened", [&] { return opened.contains("history.csv"); }},
            {"a start-up command sent",
             [&] { return snmp.receive(std::chrono::milliseconds(0)).has_value(); }},
            {"the first reading asked for", [&] { return unit.allRequests().size() == 1; }},
        };
        ASSERT_TRUE(QTest::qWaitFor(reached.at(stage.what), kHangGuardMs));
        qm37.signal(stage.signal);
        if (stage.signal == SIGPIPE) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return unit.allRequests().size() == 1; }, kHangGuardMs));
            EXPECT_EQ(qm37.process().state(), QProcess::Running);
            qm37.signal(SIGTERM);
        }
        EXPECT_EQ(qm37.exitStatus(), 0) << qm37.errors().toStdString();
        EXPECT_EQ(qm37.errors(), "");
        if (!stage.brokenPipe) {
            const QStringList lines = qm37.lines();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.first().startsWith("QM37 started")) << lines.first().toStdString();
            EXPECT_EQ(lines.last(), "QM37 stopped");
        }
    }
}

// Started with standard input, output and error closed, QM37 writes its
// lines nowhere, never into a file of its own.
TEST_F(HeadlessFaceTest, ClosedStandardStreamsNeverLandInTheHistoryFile)
{
    SimProcess sim(QStringList{"--readings", "80,70"});
    ASSERT_TRUE(sim.started());
    // A setting that cannot be used makes an error line at start.
    m_dir.write("QM37ini.txt", settingsFor(sim.httpPort(), "MinimumSwitchSeconds=x\n"));
    QProcess qm37;
    qm37.start("/bin/sh", {"-c",
                           "exec \"$0\" --headless --verbose --history history.csv "
                           "<&- >&- 2>&-",
                           QM37_PROGRAM});
    ASSERT_TRUE(qm37.waitForStarted(kHangGuardMs));
    const QRegularExpression csv("^\\d{4}-\\d\\d-\\d\\dT[^,]+,80,70,5,on$");
    auto lines = [&] {
        if (!std::filesystem::exists(m_dir.file("history.csv")))
            return QStringList();
        return QString::fromStdString(m_dir.read("history.csv")).split('\n', Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() >= 3; }, kHangGuardMs))
        << m_dir.read("history.csv");
    qm37.terminate();
    ASSERT_TRUE(qm37.waitForFinished(kHangGuardMs));
    EXPECT_EQ(qm37.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(qm37.exitCode(), 0);
    const QStringList history = lines();
    EXPECT_EQ(history.first(), "time,sensor1,sensor2,difference,fan");
    for (const QString& line : history.mid(1))
        EXPECT_TRUE(csv.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(m_dir.read("QM37.lock"), "");
    EXPECT_EQ(sim.outputChanges().mid(0, 3), (QStringList{"fan off", "DTR on", "fan on"}));
}

// Two units on one network, each with a QM37 in a folder of its own and
// commands aimed at it alone; the first unit is slow, so their readings
// overlap. Each decides on its own unit's readings.
TEST_F(HeadlessFaceTest, TwoUnitsTwoFoldersTheFirstSlowEachDecidesOnItsOwn)
{
    struct Unit {
        std::string address;
        QByteArray sensor1;
        int delay;
    } units[] = {{"127.0.1.1", "60.0", 1500}, {"127.0.1.2", "80.0", 0}};
    std::vector<std::unique_ptr<ScriptedHttpServer>> servers;
    std::vector<std::unique_ptr<UdpListener>> listeners;
    std::vector<std::unique_ptr<FanCommands>> fans;
    std::vector<std::unique_ptr<TempDir>> folders;
    std::vector<std::unique_ptr<HeadlessProcess>> instances;
    for (const Unit& unit : units) {
        servers.push_back(std::make_unique<ScriptedHttpServer>());
        for (int i = 0; i < 50; ++i)
            servers.back()->answer(
                {ScriptedHttpServer::wait(unit.delay),
                 ScriptedHttpServer::send(ScriptedHttpServer::readings(unit.sensor1, "70.0")),
                 ScriptedHttpServer::close()});
        listeners.push_back(std::make_unique<UdpListener>(161, unit.address));
        fans.push_back(std::make_unique<FanCommands>(*listeners.back()));
        folders.push_back(std::make_unique<TempDir>());
        folders.back()->write("QM37ini.txt", settingsFor(servers.back()->port(),
                                                         "SnmpAddress=" + unit.address + "\n"));
        instances.push_back(
            std::make_unique<HeadlessProcess>(QStringList{}, nullptr, folders.back()->path()));
    }
    // Three readings of the slow unit: many more of the other meanwhile.
    ASSERT_TRUE(fans[0]->waitFor(4)) << instances[0]->errors().toStdString();
    ASSERT_TRUE(fans[1]->waitFor(4)) << instances[1]->errors().toStdString();
    EXPECT_EQ(fans[0]->take(), QStringList(fans[0]->take().size(), "off"));
    const QStringList second = fans[1]->take();
    EXPECT_EQ(second, QStringList{"off"} + QStringList(second.size() - 1, "on"));
    EXPECT_NE(folders[0]->read("temper.xml").find("<Temper>60.0</Temper>"), std::string::npos);
    EXPECT_NE(folders[1]->read("temper.xml").find("<Temper>80.0</Temper>"), std::string::npos);
    for (auto& instance : instances)
        EXPECT_EQ(instance->errors(), "");
}

// An outage of several minutes, on the face's own clock that the test moves
// on by 30 s with each failed reading: the first failure with its reason,
// then a line a minute with the count, and the reason when it changed; the
// error of a reading that is no number only with a line; then the recovery.
TEST_F(HeadlessFaceTest, ALongOutageInAFewLines)
{
    ScriptedHttpServer unit;
    using Http = ScriptedHttpServer;
    for (int i = 0; i < 4; ++i)
        unit.answer({Http::send(Http::response(503, "Service Unavailable", {"Connection: close"})),
                     Http::close()});
    for (int i = 0; i < 4; ++i)
        unit.answer({Http::send(Http::readings("abc", "70.0")), Http::close()});
    unit.answer({Http::send(Http::readings("80.0", "70.0")), Http::close()});
    unit.answer({Http::send(Http::response(503, "Service Unavailable", {"Connection: close"})),
                 Http::close()});
    unit.answer({Http::hang()});
    m_dir.write("QM37ini.txt", settingsFor(unit.port()));

    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    std::atomic<std::int64_t> now{1'800'000'000'000};
    HeadlessOptions options;
    options.settingsFile = "./QM37ini.txt";
    options.clock = [&now] { return now.load(); };
    int failed = 0;
    {
        HeadlessFace face(options, out[1], err[1]);
        QObject::connect(&face.thermostat(), &Thermostat::readingFailed, [&] {
            now += 30'000;
            if (++failed == 9)
                ::kill(::getpid(), SIGTERM);
        });
        EXPECT_EQ(face.run(), 0);
    }
    ::close(out[1]);
    ::close(err[1]);
    auto readAll = [](int fd) {
        QByteArray bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        ::close(fd);
        return QString::fromUtf8(bytes);
    };
    QStringList words;
    for (const QString& line : readAll(out[0]).split('\n', Qt::SkipEmptyParts))
        words << line.section(' ', 1);
    const QString notANumber = "'abc' is not a valid floating point value";
    EXPECT_EQ(words.mid(1),
              (QStringList{"Fan: OFF", "DTR: ON", "Reading failed: Service Unavailable",
                           "Readings still failing: 3 in a row",
                           "Readings still failing: 5 in a row, the latest: " + notANumber,
                           "Readings still failing: 7 in a row", "Fan: ON",
                           "Readings resumed: 80 and 70 deg F",
                           "Reading failed: Service Unavailable", "QM37 stopped"}));
    EXPECT_EQ(readAll(err[0]), "qm37: " + notANumber + "\nqm37: " + notANumber + "\n");
}

} // namespace
} // namespace qm37::test
