// SPDX-License-Identifier: GPL-3.0-or-later
// qm37 --headless as its own process, against the simulated unit's process
// or a scripted unit, each test in a loopback-only network namespace of its
// own: what it sends, what it says, and how it ends.
#include "tests/support/Isolation.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    explicit HeadlessProcess(
        const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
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
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return qm37.lines().count("Reading failed: Connection refused (Error #10061)") >= 2;
        },
        kHangGuardMs))
        << qm37.lines().join('\n').toStdString();
    sim = std::make_unique<SimProcess>(QStringList{"--readings", "70,70"}, 8090);
    ASSERT_TRUE(sim->started());
    EXPECT_TRUE(qm37.waitForLine("Fan: OFF")) << qm37.lines().join('\n').toStdString();
    EXPECT_TRUE(qm37.waitForLine("Readings resumed: 70 and 70 deg F"))
        << qm37.lines().join('\n').toStdString();
    ASSERT_TRUE(sim->waitForChanges(1));
    EXPECT_EQ(sim->outputChanges().first(), "fan off");

    // One line per switch of the fan. Each failed reading made one line,
    // and the first reading after them one more that says they resumed.
    const QStringList lines = qm37.lines();
    EXPECT_EQ(lines.filter(QRegularExpression("^Fan: ")).size(), 3);
    const qsizetype resumed = lines.indexOf("Readings resumed: 70 and 70 deg F");
    ASSERT_GE(resumed, 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Readings resumed").size(), 1) << lines.join('\n').toStdString();
    QStringList whileAway = lines.mid(4, resumed - 4);
    whileAway.removeOne("Fan: OFF");
    EXPECT_GE(whileAway.size(), 2);
    EXPECT_EQ(whileAway.filter(QRegularExpression("^Reading failed: ")), whileAway)
        << "nothing but the failures while the unit was away";
    EXPECT_EQ(lines.filter("Reading failed").size(), whileAway.size());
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        std::filesystem::remove(m_dir.file("QM37ini.txt"));
        if (!c.settings.empty())
            m_dir.write("QM37ini.txt", c.settings);
        HeadlessProcess qm37({});
        EXPECT_EQ(qm37.exitStatus(), 1);
        EXPECT_TRUE(qm37.errors().startsWith(c.message)) << qm37.errors().toStdString();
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
    HeadlessProcess qm37({"--data-folder"}, environment);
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

} // namespace
} // namespace qm37::test
