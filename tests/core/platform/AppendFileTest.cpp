// SPDX-License-Identifier: GPL-3.0-or-later
// Appending lines to real files in a temporary folder: only a regular file
// (or one at the end of a link) is opened, anything else is refused at once
// without being opened; each append is whole or not at all on a disk that
// fills (a small file system of the test's own); a line cut short before the
// file was opened is ended first.
#include "core/platform/AppendFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace qm37
{
namespace
{

namespace fs = std::filesystem;

class AppendFileTest : public ::testing::Test
{
  protected:
    std::string path(const std::string& name = "history.csv") const
    {
        return dir.file(name).string();
    }

    test::TempDir dir;
};

TEST_F(AppendFileTest, AppendsAfterWhatIsThereAndMakesAMissingFile)
{
    AppendFile file;
    ASSERT_TRUE(file.open(path())) << file.error();
    EXPECT_TRUE(file.wasEmpty());
    EXPECT_TRUE(file.append("one\n"));
    EXPECT_TRUE(file.append("two\n"));
    EXPECT_EQ(dir.read("history.csv"), "one\ntwo\n") << "on disk at once";

    AppendFile again;
    ASSERT_TRUE(again.open(path()));
    EXPECT_FALSE(again.wasEmpty());
    EXPECT_TRUE(again.append("three\n"));
    EXPECT_EQ(dir.read("history.csv"), "one\ntwo\nthree\n");
}

// A line cut short (a crash, a full disk in an older program) gets its end
// before the next line, which would otherwise be glued to it.
TEST_F(AppendFileTest, ALineCutShortIsEndedBeforeTheNextOne)
{
    dir.write("history.csv", "header\nwhole\n2026-12-15T16:2");
    AppendFile file;
    ASSERT_TRUE(file.open(path()));
    EXPECT_TRUE(file.append("next\n"));
    EXPECT_TRUE(file.append("after\n"));
    EXPECT_EQ(dir.read("history.csv"), "header\nwhole\n2026-12-15T16:2\nnext\nafter\n");
}

TEST_F(AppendFileTest, AMissingFolderSaysSoInTheSystemsWords)
{
    AppendFile file;
    EXPECT_FALSE(file.open(path("gone") + "/history.csv"));
    EXPECT_EQ(file.error(), std::generic_category().message(ENOENT));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(fs::exists(dir.file("gone")));
    EXPECT_FALSE(file.append("line\n"));
}

#ifndef _WIN32
TEST_F(AppendFileTest, ALinkToARegularFileIsWrittenThrough)
{
    fs::create_directory(dir.file("real"));
    dir.write("real/history.csv", "old\n");
    fs::create_symlink("real/history.csv", dir.file("history.csv"));
    AppendFile file;
    ASSERT_TRUE(file.open(path())) << file.error();
    EXPECT_TRUE(file.append("new\n"));
    EXPECT_TRUE(fs::is_symlink(dir.file("history.csv")));
    EXPECT_EQ(dir.read("real/history.csv"), "old\nnew\n");
}

// Each node is the test's own, in its own folder; none is opened, so a FIFO
// without a reader holds nothing up (an alarm ends the test should it).
TEST_F(AppendFileTest, WhatIsNoRegularFileIsRefusedAtOnceAndLeftAsItWas)
{
    struct Case {
        const char* what;
        std::function<bool()> plant; // false: cannot be made here
        std::string node;            // what must stay as it was
        std::string error;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path().c_str(), 0666) == 0; }, "history.csv",
         "it is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [&] {
             return ::mkfifo(path("fifo").c_str(), 0666) == 0 &&
                    ::symlink("fifo", path().c_str()) == 0;
         },
         "fifo", "it is a FIFO, not a regular file"},
        {"a character device of the test's own (what /dev/full is)",
         [&] { return ::mknod(path().c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; }, "history.csv",
         "it is a device, not a regular file"},
        {"a folder", [&] { return fs::create_directory(dir.file("history.csv")); }, "history.csv",
         "it is a folder, not a regular file"},
        {"a dangling link", [&] { return ::symlink("nowhere/h.csv", path().c_str()) == 0; },
         "history.csv", "it is a link that leads to no file"},
        {"a read-only file (for root too)",
         [&] {
             dir.write("history.csv", "old\n");
             return ::chmod(path().c_str(), 0444) == 0;
         },
         "history.csv", "it is read-only"},
    };
    ::alarm(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            fs::remove_all(entry.path());
        if (!c.plant()) {
            std::printf("not tried (needs root): %s\n", c.what);
            continue;
        }
        struct stat before {
        };
        ASSERT_EQ(::lstat(path(c.node).c_str(), &before), 0);
        AppendFile file;
        EXPECT_FALSE(file.open(path()));
        EXPECT_EQ(file.error(), c.error);
        EXPECT_FALSE(file.append("line\n"));
        struct stat after {
        };
        ASSERT_EQ(::lstat(path(c.node).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    }
    ::alarm(0);
}
#endif

#ifdef __linux__
// A file system of a few pages, of this test's own in a mount namespace of
// its own: an append that needs one more page than is left stops part-way,
// as on a full disk.
TEST_F(AppendFileTest, OnAFullDiskALineIsWrittenWholeOrNotAtAll)
{
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "needs root or a user namespace: tools/private-net";
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0,
                      ("size=" + std::to_string(2 * page)).c_str()),
              0);
    // The file ends 10 bytes before its first page does; a second file
    // takes the other page.
    const std::string old =
        "header\n" + std::string(static_cast<std::size_t>(page) - 18, 'x') + "\n";
    dir.write("history.csv", old);
    dir.write("filler", "f");

    AppendFile file;
    ASSERT_TRUE(file.open(path()));
    EXPECT_FALSE(file.append("2026-12-15T16:21:04.212+01:00,71.3,68,5,on\n"));
    EXPECT_EQ(file.error(), std::generic_category().message(ENOSPC));
    EXPECT_EQ(dir.read("history.csv"), old) << "the part written was taken back";
    // Short enough for the page, the next line goes in whole.
    EXPECT_TRUE(file.append("short\n"));
    EXPECT_EQ(dir.read("history.csv"), old + "short\n");

    // Room again, after a restart: the lines go on, each whole.
    fs::remove(dir.file("filler"));
    AppendFile again;
    ASSERT_TRUE(again.open(path()));
    EXPECT_TRUE(again.append("2026-12-15T16:21:05.112+01:00,71.3,68,5,on\n"));
    EXPECT_EQ(dir.read("history.csv"), old + "short\n2026-12-15T16:21:05.112+01:00,71.3,68,5,on\n");
    file.close();
    again.close();
    EXPECT_EQ(::umount(dir.path().c_str()), 0);
}
#endif

} // namespace
} // namespace qm37
