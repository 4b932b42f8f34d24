// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed while it saves the settings leaves the old file or a
// whole new one, never one cut short: a child saves a large settings file
// over and over, the way the program saves at exit, and is killed at a
// random point of its saves. The folder is watched, so that the point is
// one of the steps a save takes there (a temporary file created, written
// and closed, renamed over the settings file) rather than a time, and so
// that the renames the child made are counted: after every kill the file
// must be exactly what that many key writes make of it.
#include "core/platform/IniFile.h"
#include "core/settings/Settings.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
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

// About 120 KB of lines the program never writes, which every save
// must carry over byte for byte.
std::string filler()
{
    std::string text = "Community=lantern\n[Notes]\n";
    for (int i = 0; i < 2000; ++i)
        text += "Line" + std::to_string(i) + "=the quick brown fox jumps over the lazy dog " +
                std::to_string(i * 31) + "\n";
    return text;
}

std::string fileText(const settings::Stored& stored, const std::string& rest)
{
    return "[Settings]\nIPAddress=" + stored.ipAddress + "\nPort=" + stored.port +
           "\nDifferenceToTurnOn=" + std::to_string(stored.onDifference) + "\n" + rest;
}

// The settings once count key writes of saves first, first + 1, ... have
// each been made whole over stored: a save writes the address, the port and
// the difference, in this order, each a file of its own.
settings::Stored afterKeyWrites(settings::Stored stored, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        const settings::Stored save = storedNumber(first + i / 3);
        if (i % 3 == 0)
            stored.ipAddress = save.ipAddress;
        else if (i % 3 == 1)
            stored.port = save.port;
        else
            stored.onDifference = save.onDifference;
    }
    return stored;
}

// The steps saves take in a folder, as the kernel reports them: each key
// write creates a temporary file, closes it once written and flushed, and
// renames it over the settings file. The kernel records a step before the
// call that made it returns, so once the saving process is gone every step
// it made has been reported.
class FolderWatch
{
  public:
    struct Steps {
        int all = 0;
        int created = 0;
        int renamed = 0;
    };

    explicit FolderWatch(const std::filesystem::path& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 &&
            inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return m_fd >= 0; }
    bool overflowed() const { return m_overflowed; }

    // Adds the steps reported so far to steps, waiting up to wait for one
    // when none is there yet.
    void take(Steps& steps, std::chrono::milliseconds wait)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
            return;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t length;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                m_overflowed = m_overflowed || (event->mask & IN_Q_OVERFLOW) != 0;
                ++steps.all;
                steps.created += (event->mask & IN_CREATE) != 0 ? 1 : 0;
                steps.renamed += (event->mask & IN_MOVED_TO) != 0 ? 1 : 0;
            }
        }
    }

  private:
    int m_fd;
    bool m_overflowed = false;
};

// The child: saves number first, first + 1, ... as the program does at
// exit, until it is killed.
[[noreturn]] void saveOverAndOver(const std::string& name, int first)
{
    try {
        IniFile ini(name);
        for (int n = first;; ++n)
            settings::writeStored(ini, storedNumber(n));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the saving child failed: %s\n", e.what());
    }
    _exit(1);
}

TEST(SettingsKillTest, AKilledSaveLeavesTheOldFileOrTheNewOneWhole)
{
    TempDir dir;
    const std::string rest = filler();
    settings::Stored stored = storedNumber(0);
    dir.write("QM37ini.txt", fileText(stored, rest));
    const std::string name = dir.file("QM37ini.txt").string();
    FolderWatch watch(dir.path());
    ASSERT_TRUE(watch.ok()) << std::strerror(errno);

    // Each kill comes after a step chosen at random among those of a
    // child's first two saves (three per key, three keys a save), and a
    // pause of up to a millisecond so that it falls at different points of
    // the writing and flushing that follow. The seed is printed, so that a
    // failing sequence of kills can be run again.
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killStep(1, 2 * 3 * 3);
    std::uniform_int_distribution<int> pauseUs(0, 1000);

    constexpr int kRounds = 40;
    int next = 1; // the first save number of the next child
    int unchanged = 0;
    int midSequence = 0;
    int created = 0;
    int renamed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int killAfter = killStep(random);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            saveOverAndOver(name, next);

        // Waits for the chosen step; the limit only guards against a child
        // that stopped saving, which fails the test, not a slow one.
        FolderWatch::Steps steps;
        int status = 0;
        bool ended = false;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (steps.all < killAfter && std::chrono::steady_clock::now() < giveUp &&
               !(ended = waitpid(child, &status, WNOHANG) == child))
            watch.take(steps, 100ms);
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the saving child ended by itself";
        ASSERT_GE(steps.all, killAfter) << "round " << round << ": no save in 60 s";
        watch.take(steps, 0ms); // the steps it made before the kill landed
        ASSERT_FALSE(watch.overflowed()) << "steps went unreported";

        // The file holds exactly what the renames made of it: the keys of
        // one save, or, killed between the keys of one, those it wrote and
        // the rest from the save before; whole, nothing cut short, nothing
        // lost, never a temporary file in its place.
        stored = afterKeyWrites(stored, next, steps.renamed);
        const std::string text = dir.read("QM37ini.txt");
        const std::string expected = fileText(stored, rest);
        ASSERT_EQ(text.size(), expected.size())
            << "round " << round << ", killed after " << steps.renamed
            << " renames: " << text.substr(0, 120);
        ASSERT_TRUE(text == expected) << "round " << round << ", killed after " << steps.renamed
                                      << " renames: " << text.substr(0, 120);

        unchanged += steps.renamed == 0 ? 1 : 0;
        midSequence += steps.renamed % 3 != 0 ? 1 : 0;
        created += steps.created;
        renamed += steps.renamed;
        next += steps.renamed / 3 + 1;
    }

    // Temporary files that a killed save could not remove; they never take
    // the settings file's place (checked above) and do not stop later saves.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        leftovers += entry.path().filename() != "QM37ini.txt" ? 1 : 0;
    std::printf("%d kills: %d before the child's first rename, %d between the keys of one save; "
                "%d temporary files created, %d renamed, %d left\n",
                kRounds, unchanged, midSequence, created, renamed, leftovers);
}

} // namespace
} // namespace qm37::test
