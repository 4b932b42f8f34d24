// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic replacement on real files in a temporary
// folder: what is replaced and kept, what is refused, and that a refusal or
// failure leaves the old file and no temporary file behind.
#include "core/platform/AtomicFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include "tests/support/FileSizeLimit.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace qm37
{
namespace
{

namespace fs = std::filesystem;
using namespace std::literals;
using Result = AtomicFile::Result;

class AtomicFileTest : public ::testing::Test
{
  protected:
    std::string path(const std::string& name = "file.txt") const { return dir.file(name).string(); }
    std::vector<std::string> entries(const std::string& folder = {}) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path() / folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Replaces the file, noting whether the edit was asked at all.
    Result replace(const std::string& name, const std::string& bytes)
    {
        edited = false;
        return AtomicFile(name).edit([&](std::string) {
            edited = true;
            return bytes;
        });
    }

    test::TempDir dir;
    bool edited = false;
};

TEST_F(AtomicFileTest, ReadGivesTheWholeFileOrNothing)
{
    const std::string bytes = "a\r\nb\0c\xFF"s;
    dir.write("file.txt", bytes);
    EXPECT_EQ(AtomicFile(path()).read(), bytes);
    EXPECT_EQ(AtomicFile(path("missing")).read(), std::nullopt);
    fs::create_directory(dir.file("folder"));
    EXPECT_EQ(AtomicFile(path("folder")).read(), std::nullopt);
#ifndef _WIN32
    // Never opened: opening a FIFO for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    EXPECT_EQ(AtomicFile(path("fifo")).read(), std::nullopt);
#endif
}

TEST_F(AtomicFileTest, ReplacesOrCreatesTheWholeFile)
{
    std::optional<std::string> seen;
    AtomicFile file(path());
    auto append = [&](std::string current) -> std::optional<std::string> {
        seen = current;
        return current + "+";
    };
    EXPECT_EQ(file.edit(append), Result::Replaced);
    EXPECT_EQ(seen, ""); // not there yet
    EXPECT_EQ(file.edit(append), Result::Replaced);
    EXPECT_EQ(seen, "+");
    EXPECT_EQ(dir.read("file.txt"), "++");

    const std::string large(300000, '\x81');
    EXPECT_EQ(file.replace(large), Result::Replaced);
    EXPECT_EQ(dir.read("file.txt"), large);
    EXPECT_EQ(file.replace(""), Result::Replaced);
    EXPECT_EQ(dir.read("file.txt"), "");

    // An edit that gives nothing leaves the file alone.
    dir.write("file.txt", "old");
    EXPECT_EQ(file.edit([](std::string) { return std::nullopt; }), Result::EditRefused);
    EXPECT_EQ(dir.read("file.txt"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"file.txt"}); // no temporary file left
}

// A file planted to be huge is neither read nor edited, whatever it holds;
// one at the limit is.
TEST_F(AtomicFileTest, AFileOverItsLimitIsNeitherReadNorEdited)
{
    dir.write("file.txt", std::string(1000, 'a'));
    EXPECT_EQ(AtomicFile(path(), 1000).read(), std::string(1000, 'a'));
    dir.write("file.txt", std::string(1001, 'a'));
    AtomicFile file(path(), 1000);
    std::string why;
    EXPECT_EQ(file.read(&why), std::nullopt);
    EXPECT_EQ(why, "it is 1001 bytes, more than the 1000 bytes it may hold");
    EXPECT_EQ(replace(path(), "new"), Result::Replaced) << "no limit unless one is given";
    dir.write("file.txt", std::string(1001, 'a'));
    edited = false;
    EXPECT_EQ(file.edit([&](std::string) {
        edited = true;
        return std::string("new");
    }),
              Result::TooLarge);
    EXPECT_FALSE(edited);
    EXPECT_EQ(file.reason(), why);
    EXPECT_EQ(dir.read("file.txt"), std::string(1001, 'a'));
    // A replacement does not read what it replaces.
    EXPECT_EQ(file.replace("new"), Result::Replaced);
    EXPECT_EQ(dir.read("file.txt"), "new");
}

TEST_F(AtomicFileTest, RelativeNameMeansTheWorkingDirectory)
{
    dir.enter();
    EXPECT_EQ(AtomicFile("./file.txt").replace("x"), Result::Replaced);
    EXPECT_EQ(AtomicFile("file.txt").replace("y"), Result::Replaced);
    EXPECT_EQ(dir.read("file.txt"), "y");
    EXPECT_EQ(entries(), std::vector<std::string>{"file.txt"});
}

TEST_F(AtomicFileTest, ReplacementKeepsTheFilesPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files carry a read-only flag, not mode bits";
#endif
    dir.write("file.txt", "secret");
    fs::permissions(dir.file("file.txt"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(AtomicFile(path()).replace("new secret"), Result::Replaced);
    EXPECT_EQ(fs::status(dir.file("file.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFileTest, WritesThroughASymbolicLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows and are missing in wine";
#endif
    fs::create_directory(dir.file("real"));
    dir.write("real/file.txt", "old");
    fs::create_symlink("real/file.txt", dir.file("file.txt"));
    EXPECT_EQ(AtomicFile(path()).edit([](std::string current) { return current + " and new"; }),
              Result::Replaced);
    EXPECT_TRUE(fs::is_symlink(dir.file("file.txt")));
    EXPECT_EQ(dir.read("real/file.txt"), "old and new");
    EXPECT_EQ(entries("real"), std::vector<std::string>{"file.txt"});
}

TEST_F(AtomicFileTest, ReadOnlyFilesAndUnwritablePlacesAreRefused)
{
    // Read-only by its mode bits: refused even for root, who could write it.
    dir.write("file.txt", "old");
    fs::permissions(dir.file("file.txt"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(replace(path(), "new"), Result::ReadOnly);
    EXPECT_FALSE(edited);
    EXPECT_EQ(dir.read("file.txt"), "old");

    // A folder in the file's place, and a folder that does not exist.
    fs::create_directory(dir.file("folder"));
    EXPECT_EQ(replace(path("folder"), "new"), Result::NotRegularFile);
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
    EXPECT_EQ(replace(path("gone") + "/file.txt", "new"), Result::WriteFailed);
    EXPECT_FALSE(fs::exists(dir.file("gone")));

#ifndef _WIN32
    // A folder whose mode bits forbid writing, for root too. (Windows lets
    // anyone write into a folder marked read-only.)
    fs::create_directory(dir.file("locked"));
    dir.write("locked/file.txt", "old");
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(replace(path("locked") + "/file.txt", "new"), Result::ReadOnly);
    EXPECT_EQ(replace(path("locked") + "/other.txt", "new"), Result::ReadOnly);
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
    EXPECT_EQ(dir.read("locked/file.txt"), "old");
    EXPECT_EQ(entries("locked"), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(entries(), (std::vector<std::string>{"file.txt", "folder", "locked"}));
#else
    EXPECT_EQ(entries(), (std::vector<std::string>{"file.txt", "folder"}));
#endif
}

#ifndef _WIN32
// Only a regular file is ever replaced, in the file's place or at the end of
// its link; the nodes are the test's own, in its own folder.
TEST_F(AtomicFileTest, NodesThatAreNotRegularFilesAreNeverReplaced)
{
    struct Case {
        const char* what;
        std::function<bool()> plant; // false: cannot be made here (needs root)
        std::string node;            // what must stay as it was
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path().c_str(), 0666) == 0; }, "file.txt",
         "it is a FIFO, not a regular file"},
        {"a link to a FIFO",
         [&] {
             return ::mkfifo(path("fifo").c_str(), 0666) == 0 &&
                    ::symlink("fifo", path().c_str()) == 0;
         },
         "fifo", "it is a FIFO, not a regular file"},
        {"a character device of the test's own (what /dev/null is)",
         [&] { return ::mknod(path().c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, "file.txt",
         "it is a device, not a regular file"},
        {"a link to a character device",
         [&] {
             return ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::symlink("null", path().c_str()) == 0;
         },
         "null", "it is a device, not a regular file"},
        {"a link to a folder",
         [&] {
             fs::create_directory(dir.file("folder"));
             return ::symlink("folder", path().c_str()) == 0;
         },
         "folder", "it is a folder, not a regular file"},
        {"a dangling link", [&] { return ::symlink("nowhere/file.txt", path().c_str()) == 0; },
         "file.txt", "it is a link that leads to no file"},
        {"a link loop", [&] { return ::symlink("file.txt", path().c_str()) == 0; }, "file.txt",
         "it is a link that leads to no file"},
    };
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
        EXPECT_EQ(replace(path(), "new"), Result::NotRegularFile);
        EXPECT_FALSE(edited);
        AtomicFile file(path());
        EXPECT_EQ(file.replace("new"), Result::NotRegularFile);
        EXPECT_EQ(file.reason(), c.reason);
        struct stat after {
        };
        ASSERT_EQ(::lstat(path(c.node).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the node was replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(fs::exists(dir.file("nowhere")));
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
}

// A linked file stays its owner's: the replacement keeps owner, group and
// mode of the file it replaces.
TEST_F(AtomicFileTest, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    fs::create_directory(dir.file("real"));
    dir.write("real/file.txt", "old");
    const std::string real = path("real") + "/file.txt";
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0); // nobody, nogroup
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real/file.txt", dir.file("file.txt"));

    EXPECT_EQ(AtomicFile(path()).replace("new"), Result::Replaced);

    EXPECT_TRUE(fs::is_symlink(dir.file("file.txt")));
    EXPECT_EQ(dir.read("real/file.txt"), "new");
    struct stat info {
    };
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A write that fails half-way (here the file size limit, as a full disk
// would) removes its temporary file and leaves the old file as it was.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    dir.write("file.txt", "old");
    AtomicFile file(path());
    Result result{};
    {
        const test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        result = file.replace(std::string(100000, 'x'));
    }

    EXPECT_EQ(result, Result::WriteFailed);
    EXPECT_EQ(file.reason(), std::generic_category().message(EFBIG)) << "the system's words";
    EXPECT_EQ(dir.read("file.txt"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"file.txt"});
}
#endif

} // namespace
} // namespace qm37
