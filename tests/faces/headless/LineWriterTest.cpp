// SPDX-License-Identifier: GPL-3.0-or-later
// The headless face's output writer on a real pipe: a reader that lags
// costs lines, counted and told once it catches up, and never holds up
// whoever writes; a reader that never reads, or has gone, never holds up the
// end either.
#include "faces/headless/LineWriter.h"
#include "core/platform/ProcessSetup.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qm37::test
{
namespace
{

using namespace std::chrono_literals;

// A pipe of one page, full, with a blocking write end as a shell hands it
// over.
class FullPipe
{
  public:
    FullPipe()
    {
        EXPECT_EQ(::pipe(m_fds), 0);
        ::fcntl(m_fds[1], F_SETPIPE_SZ, 4096);
        const int flags = ::fcntl(m_fds[1], F_GETFL);
        ::fcntl(m_fds[1], F_SETFL, flags | O_NONBLOCK);
        while (::write(m_fds[1], std::string(512, 'f').data(), 512) > 0)
            m_filled += 512;
        ::fcntl(m_fds[1], F_SETFL, flags);
    }
    ~FullPipe()
    {
        closeReader();
        ::close(m_fds[1]);
    }

    int writer() const { return m_fds[1]; }
    void closeReader()
    {
        if (m_fds[0] >= 0)
            ::close(std::exchange(m_fds[0], -1));
    }

    // Reads until text ends with end; what came after the filling.
    std::string readUntil(const std::string& end)
    {
        std::string got;
        while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end)) {
            pollfd ready{m_fds[0], POLLIN, 0};
            if (::poll(&ready, 1, kHangGuardMs) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::read(m_fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t skip = std::min(m_filled, got.size());
            got.erase(0, skip);
            m_filled -= skip;
        }
        return got;
    }

  private:
    int m_fds[2] = {-1, -1};
    std::size_t m_filled = 0;
};

std::string numbered(int i)
{
    return "line " + std::to_string(100 + i) + "\n"; // 9 bytes
}

TEST(LineWriterTest, AReaderThatLagsCostsLinesCountedOnceItCatchesUp)
{
    FullPipe pipe;
    LineWriter writer(pipe.writer(), 90, [](std::uint64_t dropped) {
        return "dropped " + std::to_string(dropped) + "\n";
    });
    // Twenty lines while nothing is read: the first ten fit (one may be in
    // the write that waits), the rest are dropped. None of these calls waits.
    for (int i = 0; i < 20; ++i)
        writer.write(numbered(i));
    EXPECT_FALSE(writer.flush(100ms)) << "the reader has taken nothing";
    const std::uint64_t dropped = writer.dropped();
    EXPECT_GE(dropped, 9u);
    EXPECT_LE(dropped, 10u);

    // The reader catches up: the lines that fitted, in order, then the note.
    std::string expected;
    for (int i = 0; i < 20 - static_cast<int>(dropped); ++i)
        expected += numbered(i);
    expected += "dropped " + std::to_string(dropped) + "\n";
    EXPECT_EQ(pipe.readUntil("dropped " + std::to_string(dropped) + "\n"), expected);

    // Lines after that go out again.
    writer.write("after\n");
    EXPECT_TRUE(writer.flush(std::chrono::milliseconds(kHangGuardMs)));
    EXPECT_EQ(pipe.readUntil("after\n"), "after\n");
    EXPECT_EQ(writer.dropped(), dropped);
}

TEST(LineWriterTest, NeitherAReaderThatNeverReadsNorOneGoneHoldsItUp)
{
    ignoreBrokenPipes();
    FullPipe stuck;
    {
        LineWriter writer(stuck.writer(), 1024, {});
        writer.write("never read\n");
        EXPECT_FALSE(writer.flush(50ms));
    }                    // ends without waiting for the reader
    stuck.closeReader(); // the write left behind fails now, and its thread ends

    FullPipe gone;
    gone.closeReader();
    LineWriter writer(gone.writer(), 1024, {});
    for (int i = 0; i < 100; ++i)
        writer.write(numbered(i));
    EXPECT_TRUE(writer.flush(std::chrono::milliseconds(kHangGuardMs)))
        << "each write fails at once";
    EXPECT_EQ(writer.dropped(), 0u);
}

} // namespace
} // namespace qm37::test
