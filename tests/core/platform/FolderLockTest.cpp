// SPDX-License-Identifier: GPL-3.0-or-later
// The lock that keeps a second QM37 out of a folder, on real files: a second
// lock of the same file, from this process too, is refused until the first
// lets go, and nothing but a regular file is ever used. (A lock left by a
// killed process: tests/faces/headless.)
#include "core/platform/FolderLock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qm37
{
namespace
{

namespace fs = std::filesystem;

TEST(FolderLockTest, OneHolderAtATimeAndTheFileIsKept)
{
    test::TempDir dir;
    const std::string path = dir.file("QM37.lock").string();
    FolderLock first;
    ASSERT_EQ(first.tryLock(path), FolderLock::Outcome::Taken) << first.error();
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(fs::is_regular_file(path));

    FolderLock second;
    EXPECT_EQ(second.tryLock(path), FolderLock::Outcome::HeldElsewhere);
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_EQ(second.tryLock(path), FolderLock::Outcome::Taken) << second.error();
    EXPECT_EQ(first.tryLock(path), FolderLock::Outcome::HeldElsewhere);
    // Letting go leaves the file for the next start, empty.
    second.release();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    {
        FolderLock scoped;
        EXPECT_EQ(scoped.tryLock(path), FolderLock::Outcome::Taken);
    }
    EXPECT_EQ(first.tryLock(path), FolderLock::Outcome::Taken) << "the destructor let go";
}

#ifndef _WIN32
TEST(FolderLockTest, OnlyARegularFileIsUsed)
{
    test::TempDir dir;
    test::TempDir elsewhere;
    elsewhere.write("precious.txt", "keep me");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a link to a regular file",
         [&](const fs::path& at) { fs::create_symlink(elsewhere.file("precious.txt"), at); }},
        {"a dangling link",
         [&](const fs::path& at) { fs::create_symlink(elsewhere.file("made.txt"), at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir.file("QM37.lock");
        fs::remove_all(path);
        c.plant(path);
        FolderLock lock;
        EXPECT_EQ(lock.tryLock(path.string()), FolderLock::Outcome::Failed);
        EXPECT_FALSE(lock.error().empty());
        EXPECT_FALSE(lock.held());
    }
    EXPECT_EQ(elsewhere.read("precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(elsewhere.file("made.txt"))) << "nothing made through a link";
}
#endif

} // namespace
} // namespace qm37
