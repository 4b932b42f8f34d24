// SPDX-License-Identifier: GPL-3.0-or-later
// qm37.exe as its own process, where the other tests of the program run it
// in theirs: what it writes for --version, --help and a wrong option (and
// that it ends by itself, with no box waiting for a click), the service
// against a scripted unit on loopback (its start-up commands, a reading and
// the fan switched on, seen by a listener on the unit's SNMP port; MQTT,
// which this build lacks, asked for), and the window's start-up commands.
// Built for Windows, where it runs under wine.
#include "app/CommandLine.h"
#include "core/outputs/SnmpDatagram.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

// Windows writes text with CR LF line ends: compared without the CRs.
QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).remove('\r');
}

// The commands that arrive at the unit's port until count have, by name;
// the event loop runs meanwhile, so the scripted unit answers.
std::vector<std::string> commands(UdpListener& unit, std::size_t count)
{
    const std::pair<std::string_view, const char*> names[] = {{snmp::kFanOffTail, "fan off"},
                                                              {snmp::kFanOnTail, "fan on"},
                                                              {snmp::kDtrOffTail, "DTR off"},
                                                              {snmp::kDtrOnTail, "DTR on"}};
    std::vector<std::string> seen;
    QTest::qWaitFor(
        [&] {
            while (const auto datagram = unit.receive(std::chrono::milliseconds(0))) {
                std::string name = "unknown datagram";
                for (const auto& [tail, named] : names)
                    if (*datagram == snmp::setRequest("lantern", tail))
                        name = named;
                seen.push_back(name);
            }
            return seen.size() >= count;
        },
        kHangGuardMs);
    return seen;
}

class ProgramProcessTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir.enter();
        for (int i = 0; i < 20; ++i)
            server.answer({Http::send(Http::readings("80.0", "70.0")), Http::close()});
        dir.write("QM37ini.txt",
                  "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                      "\nDifferenceToTurnOn=5\nSnmpAddress=127.0.0.1\n");
        qm37.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    }
    void TearDown() override
    {
        if (qm37.state() != QProcess::NotRunning) {
            qm37.kill();
            qm37.waitForFinished(kHangGuardMs);
        }
    }

    TempDir dir;
    Http server;
    UdpListener unit{161, "127.0.0.1"};
    QProcess qm37;
};

TEST_F(ProgramProcessTest, VersionHelpAndAWrongOptionAreWrittenAndTheProgramEnds)
{
    const struct {
        const char* option;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {"--version", 0, QString::fromStdString(versionText()), ""},
        {"--help", 0, QString::fromStdString(helpText()), ""},
        {"--colour", 2, "", "qm37: unknown option --colour\nTry 'qm37 --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        qm37.start(QM37_PROGRAM, {c.option});
        ASSERT_TRUE(qm37.waitForFinished(kHangGuardMs)) << "a box waiting for a click?";
        EXPECT_EQ(qm37.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qm37.exitCode(), c.status);
        EXPECT_EQ(text(qm37.readAllStandardOutput()), c.out);
        EXPECT_EQ(text(qm37.readAllStandardError()), c.err);
    }
    EXPECT_TRUE(unit.receive(std::chrono::milliseconds(0)) == std::nullopt) << "nothing sent";
}

TEST_F(ProgramProcessTest, TheServiceReadsTheUnitAndSwitchesItsFan)
{
    qm37.start(QM37_PROGRAM, {"--headless"});
    ASSERT_TRUE(qm37.waitForStarted(kHangGuardMs));
    EXPECT_EQ(commands(unit, 3), (std::vector<std::string>{"fan off", "DTR on", "fan on"}))
        << text(qm37.readAllStandardError()).toStdString();
    // Each line is a time, a blank and the words.
    const QString first = "QM37 started: reading 127.0.0.1:" + QString::number(server.port()) +
                          " every 900 ms, settings .\\QM37ini.txt";
    const QStringList expected{first, "Fan: OFF", "DTR: ON", "Setting SnmpAddress=127.0.0.1",
                               "Fan: ON"};
    QStringList words;
    QTest::qWaitFor(
        [&] {
            words.clear();
            for (const QString& line : text(qm37.peek(1 << 16)).split('\n', Qt::SkipEmptyParts))
                words << line.section(' ', 1);
            return words.size() >= expected.size();
        },
        kHangGuardMs);
    EXPECT_EQ(words.mid(0, expected.size()), expected) << words.join('\n').toStdString();
    EXPECT_NE(dir.read("temper.xml").find("<Temper>80.0</Temper>"), std::string::npos);
    EXPECT_GE(server.allRequests().size(), 1u);
    EXPECT_EQ(text(qm37.readAllStandardError()), "");
}

// This build has no MQTT: a settings file that asks for it is told so as a
// value that cannot be used, and the thermostat goes on.
TEST_F(ProgramProcessTest, MqttAskedForIsToldAsAValueThatCannotBeUsed)
{
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                                 "\nDifferenceToTurnOn=5\nSnmpAddress=127.0.0.1\n"
                                 "MqttBroker=127.0.0.1\nMqttNodeId=cellar\n");
    qm37.start(QM37_PROGRAM, {"--headless"});
    ASSERT_TRUE(qm37.waitForStarted(kHangGuardMs));
    EXPECT_EQ(commands(unit, 3), (std::vector<std::string>{"fan off", "DTR on", "fan on"}));
    QString out;
    QString err;
    QTest::qWaitFor(
        [&] {
            out += text(qm37.readAllStandardOutput());
            err += text(qm37.readAllStandardError());
            return out.contains("Fan: ON") && !err.isEmpty();
        },
        kHangGuardMs);
    EXPECT_EQ(err, "qm37: MqttBroker=127.0.0.1 in the settings file cannot be used: this build "
                   "of QM37 has no MQTT.\n");
    EXPECT_TRUE(out.contains(" Setting MqttBroker=127.0.0.1 not used: this build of QM37 has no "
                             "MQTT\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains(" Setting MqttNodeId=cellar not used: this build of QM37 has no "
                             "MQTT\n"))
        << out.toStdString();
    EXPECT_EQ(qm37.state(), QProcess::Running);
}

TEST_F(ProgramProcessTest, TheWindowSendsItsStartUpCommands)
{
    // Offscreen, as every test of the window here.
    qm37.start(QM37_PROGRAM, {});
    ASSERT_TRUE(qm37.waitForStarted(kHangGuardMs));
    EXPECT_EQ(commands(unit, 2), (std::vector<std::string>{"fan off", "DTR on"}))
        << text(qm37.readAllStandardError()).toStdString();
    EXPECT_EQ(qm37.state(), QProcess::Running);
}

} // namespace
} // namespace qm37::test
