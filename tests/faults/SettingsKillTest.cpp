// A process killed while it saves the settings leaves the old file or a
// whole new one, never one cut short: a child saves a large settings file
// over and over, the way the program saves at exit, and is killed at random
// moments; the file is checked after every kill.
#include "platform/core/IniFile.h"
#include "settings/Settings.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm37::test
{
namespace
{

using namespace std::chrono_literals;

// The values of save number n; their lengths change from save to save, so
// a file mixing two saves or cut short has the wrong length too.
settings::Stored storedNumber(int n)
{
    return {"10.0." + std::to_string(n) + ".1", std::to_string(n * 7),
            static_cast<uint8_t>(n % 256)};
}

// Half a megabyte of lines the program never writes, which every save
// must carry over byte for byte.
std::string filler()
{
    std::string text = "Community=lantern\n[Notes]\n";
    for (int i = 0; i < 8000; ++i)
        text += "Line" + std::to_string(i) + "=the quick brown fox jumps over the lazy dog " +
                std::to_string(i * 31) + "\n";
    return text;
}

std::string fileText(const settings::Stored& stored, const std::string& rest)
{
    return "[Settings]\nIPAddress=" + stored.ipAddress + "\nPort=" + stored.port +
           "\nDifferenceToTurnOn=" + std::to_string(stored.onDifference) + "\n" + rest;
}

// Which save an address came from, or -1 when it is none of them.
int saveOfAddress(const std::string& address)
{
    int n = -1;
    char tail[4] = {};
    if (std::sscanf(address.c_str(), "10.0.%d.%3s", &n, tail) != 2 || std::string(tail) != "1")
        return -1;
    return n;
}

TEST(SettingsKillTest, AKilledSaveLeavesTheOldFileOrTheNewOneWhole)
{
    TempDir dir;
    const std::string rest = filler();
    dir.write("QM37ini.txt", fileText(storedNumber(0), rest));
    const std::string name = dir.file("QM37ini.txt").string();

    // Kills fall anywhere in the first few saves of each child: how long one
    // save takes here (each key is written to disk before the next) sets
    // the range.
    IniFile saver(name);
    const auto before = std::chrono::steady_clock::now();
    settings::writeStored(saver, storedNumber(1));
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - before);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> delayUs(0, 3 * oneSave.count() + 1000);
    int next = 2; // the first save number of the next child
    struct {
        int address, port, difference;
    } last{1, 1, 1}; // the saves the keys came from after the last round
    int rounds = 0;
    int changed = 0;
    int midSequence = 0;
    std::string previous = dir.read("QM37ini.txt");
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (; rounds < 150 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves as the program does at exit, again and again, until killed.
            IniFile ini(name);
            for (int n = next;; ++n)
                settings::writeStored(ini, storedNumber(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";

        // Each key holds the value of some save: the address of the latest,
        // the port of the same or an earlier one, the difference of the same
        // as the port or an earlier one (each key is its own whole-file
        // write, in that order), and none older than the round before.
        const std::string text = dir.read("QM37ini.txt");
        const IniFile ini(name);
        const int address = saveOfAddress(ini.readString("Settings", "IPAddress", ""));
        ASSERT_GE(address, last.address) << "round " << rounds << ": " << text.substr(0, 200);
        const std::string port = ini.readString("Settings", "Port", "");
        const int difference = ini.readInteger("Settings", "DifferenceToTurnOn", -1);
        int portSave = address;
        while (portSave >= last.port && storedNumber(portSave).port != port)
            --portSave;
        ASSERT_GE(portSave, last.port) << "round " << rounds << ": Port=" << port;
        int differenceSave = portSave;
        while (differenceSave >= last.difference &&
               storedNumber(differenceSave).onDifference != difference)
            --differenceSave;
        ASSERT_GE(differenceSave, last.difference)
            << "round " << rounds << ": DifferenceToTurnOn=" << difference;
        // And the whole file is exactly those values and the rest: nothing
        // cut short, nothing lost.
        settings::Stored seen = storedNumber(address);
        seen.port = port;
        seen.onDifference = static_cast<uint8_t>(difference);
        ASSERT_EQ(text.size(), fileText(seen, rest).size()) << "round " << rounds;
        ASSERT_TRUE(text == fileText(seen, rest)) << "round " << rounds;

        midSequence += differenceSave == address ? 0 : 1;
        changed += text != previous ? 1 : 0;
        previous = text;
        last = {address, portSave, differenceSave};
        next = address + 1;
    }

    // Temporary files that a killed save could not remove; they never take
    // the settings file's place.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        leftovers += entry.path().filename() != "QM37ini.txt" ? 1 : 0;
    std::printf("one save %lld us; %d kills, %d changed the file, %d fell between the keys of "
                "one save, %d temporary files left\n",
                static_cast<long long>(oneSave.count()), rounds, changed, midSequence, leftovers);
    EXPECT_GE(rounds, 20);
    // Most kills fell after some saves: the check above saw new files.
    EXPECT_GT(changed, rounds / 4);
}

} // namespace
} // namespace qm37::test
