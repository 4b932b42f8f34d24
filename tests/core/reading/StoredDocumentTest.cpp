// SPDX-License-Identifier: GPL-3.0-or-later
// Names of stored document files, and creating them.
#include "core/reading/StoredDocument.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm37
{
namespace
{

// The content type must match exactly. A parameter ("image/gif; x=1") or other case ("IMAGE/GIF")
// gives the empty string, as any unlisted type does, and storedFileName then leaves the document's
// own extension alone: "temper.xml" sent as "text/xml" stays "temper.xml".
TEST(StoredDocumentTest, ExtensionForContentType)
{
    EXPECT_EQ(extensionForContentType("image/gif"), "gif");
    EXPECT_EQ(extensionForContentType("image/jpeg"), "jpg");
    EXPECT_EQ(extensionForContentType("image/bmp"), "bmp");
    EXPECT_EQ(extensionForContentType("image/png"), "");
    EXPECT_EQ(extensionForContentType("text/xml"), "");
    EXPECT_EQ(extensionForContentType(""), "");
    EXPECT_EQ(extensionForContentType("image/gif; x=1"), "");
    EXPECT_EQ(extensionForContentType("IMAGE/GIF"), "");
}

// The type's extension goes on first and the resulting name is judged afterwards. It replaces what
// follows the last dot, or is appended where there is none: "a.b.c" as a GIF becomes "a.b.gif",
// "temper" becomes "temper.gif". That order decides the edge cases: "QM37ini.txt" is refused as
// text but passes as a GIF, because "QM37ini.gif" is not reserved, while a harmless extension
// cannot rescue "con".
TEST(StoredDocumentTest, StoredFileName)
{
    struct Case {
        std::string documentName;
        std::string contentType;
        std::string stored;
    };
    const std::string fallback = kDefaultStoredFileName;
    // Rules the rows pin down: the first character is a letter or digit, so "9lives.txt" passes
    // and "_x", "-rf" and ".bashrc" do not. Windows device names count up to the first dot and in
    // either case, so "Aux.tar.gz" falls back, while "com10", "nulls.txt" and a bare "lpt" are
    // ordinary names.
    const Case cases[] = {
        {"temper.xml", "text/xml", "temper.xml"},
        {"temper.xml", "", "temper.xml"},
        {"temper.xml", "image/jpeg", "temper.jpg"},
        {"temper.xml", "image/bmp", "temper.bmp"},
        {"temper.xml", "image/gif", "temper.gif"},
        {"temper", "image/gif", "temper.gif"},
        {"document.htm", "text/html", "document.htm"},
        {"a.b.c", "image/gif", "a.b.gif"},
        {"Reading_2-1.XML", "text/xml", "Reading_2-1.XML"},
        {"9lives.txt", "text/plain", "9lives.txt"},
        {"HttpTst.htm", "text/html", "HttpTst.htm"},
        // Falling back to the default name.
        {"", "text/html", fallback},
        {".", "text/html", fallback},
        {"..", "text/html", fallback},
        {"..", "image/gif", fallback}, // becomes "..gif"
        {".bashrc", "text/plain", fallback},
        {"a\\b", "text/plain", fallback},
        {"a\\b.xml", "image/gif", fallback},
        {"a/b", "text/plain", fallback},
        {"c:temper.xml", "text/xml", fallback},
        {"-rf", "text/plain", fallback},
        {"_x", "text/plain", fallback},
        {"with space.xml", "text/xml", fallback},
        {"tab\t.xml", "text/xml", fallback},
        {"caf\xe9.xml", "text/xml", fallback},
        {"QM37ini.txt", "text/plain", fallback},
        {"qm37INI.TXT", "text/plain", fallback},
        {"QM37ini.txt", "image/gif", "QM37ini.gif"},
        {"QM37ini.gif", "text/plain", "QM37ini.gif"},
        // The folder's lock file.
        {"QM37.lock", "text/plain", fallback},
        {"qm37.LOCK", "text/xml", fallback},
        {"nul.txt", "text/plain", fallback},
        {"NUL", "text/plain", fallback},
        {"con", "image/gif", fallback}, // becomes "con.gif"
        {"Aux.tar.gz", "text/plain", fallback},
        {"prn.xml", "text/xml", fallback},
        {"COM1", "text/plain", fallback},
        {"lpt9.log", "text/plain", fallback},
        {"com10", "text/plain", "com10"},
        {"console.xml", "text/xml", "console.xml"},
        {"nulls.txt", "text/plain", "nulls.txt"},
        {"lpt", "text/plain", "lpt"},
        // Windows drops a trailing dot: these would be other files there.
        {"QM37ini.txt.", "text/plain", fallback},
        {"temper.xml.", "text/xml", fallback},
        {"temper.", "text/xml", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.documentName + " / " + c.contentType);
        EXPECT_EQ(storedFileName(c.documentName, c.contentType), c.stored);
    }
}

// The files QM37 keeps in the folder this run, named as they were given,
// with or without a folder.
TEST(StoredDocumentTest, NoDocumentTakesTheNameOfAFileOfQM37s)
{
    // fileNameOf drops the folder and keeps the case, so the reserved list holds bare names that
    // can be compared with a document's name, which has no folder either.
    const std::vector<std::string> own{fileNameOf("./elsewhere.ini"),
                                       fileNameOf("/var/lib/qm37/History.csv"),
                                       fileNameOf("log.txt")};
    EXPECT_EQ(own, (std::vector<std::string>{"elsewhere.ini", "History.csv", "log.txt"}));
    // Case is ignored in the comparison: where the file system ignores it too, "ELSEWHERE.INI"
    // would open the same file as "elsewhere.ini".
    for (const char* name : {"elsewhere.ini", "ELSEWHERE.INI", "history.csv", "Log.Txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isReservedFileName(name, own));
        EXPECT_EQ(storedFileName(name, "text/plain", own), kDefaultStoredFileName);
    }
    // The whole name has to match; "History.csv" does not reserve other extensions of the same
    // stem.
    EXPECT_EQ(storedFileName("history.xml", "text/xml", own), "history.xml");
    // A type's extension may make one of the names.
    EXPECT_EQ(storedFileName("History.xml", "image/gif", {"history.gif"}), kDefaultStoredFileName);
}

// Refused names end up as this default, so it has to pass the same check as they do.
TEST(StoredDocumentTest, DefaultNameIsItselfSafe)
{
    EXPECT_TRUE(isSafeStoredFileName(kDefaultStoredFileName));
    EXPECT_TRUE(isSafeStoredFileName("temper.xml"));
    // The length is passed explicitly so that the NUL stays in the string. C file functions would
    // stop at it and open "a", a different name from the one checked.
    EXPECT_FALSE(isSafeStoredFileName(std::string("a\0b", 3)));
}

// The stored file is only ever a new regular file in the folder itself.
TEST(StoredDocumentTest, CreatesOnlyANewRegularFileAndNeverWritesThroughALink)
{
    namespace fs = std::filesystem;
    // The test runs inside the first folder, so the relative "temper.xml" lands there. The second
    // folder stands for anything a link could lead to, and both files written here must be
    // unchanged after each case.
    test::TempDir dir;
    test::TempDir elsewhere;
    dir.enter();
    elsewhere.write("precious.txt", "keep me");
    dir.write("QM37ini.txt", "[Settings]\nCommunity=secret\n");

    struct Case {
        const char* what;
        std::function<void()> plant; // what is at "temper.xml" before
        bool created;
    };
    const fs::path precious = elsewhere.file("precious.txt");
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"an earlier document", [&] { dir.write("temper.xml", "old"); }, true},
        {"a read-only document",
         [&] {
             dir.write("temper.xml", "old");
             fs::permissions("temper.xml", fs::perms::owner_read | fs::perms::group_read);
         },
         false},
        {"a directory", [] { fs::create_directory("temper.xml"); }, false},
#ifndef _WIN32
        {"a link to a file elsewhere", [&] { fs::create_symlink(precious, "temper.xml"); }, false},
        {"a link to the settings file", [] { fs::create_symlink("QM37ini.txt", "temper.xml"); },
         false},
        {"a dangling link", [&] { fs::create_symlink(elsewhere.file("new.txt"), "temper.xml"); },
         false},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("temper.xml", 0666), 0); }, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears what the previous case planted. Write permission comes back first, since Windows
        // does not delete a read-only file. The error code is ignored because there may be nothing
        // there, and remove_all takes away a link itself, not its target.
        fs::permissions("temper.xml", fs::perms::owner_all, ec);
        fs::remove_all("temper.xml", ec);
        c.plant();
        // symlink_status looks at the link and not through it; a dangling link would otherwise
        // count as not found, and the comparison below could not tell that it was left in place.
        const fs::file_status before = fs::symlink_status("temper.xml");
        if (c.created) {
            const int fd = createStoredFile("temper.xml");
            ASSERT_GE(fd, 0);
            closeNativeFile(fd);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("temper.xml")));
            // An earlier document's three bytes, "old", must be gone before anything new is
            // written.
            EXPECT_EQ(fs::file_size("temper.xml"), 0u);
        } else {
            try {
                // Refusal is an exception, not a negative descriptor. Should the call succeed, the
                // file is closed before the failure is recorded.
                closeNativeFile(createStoredFile("temper.xml"));
                ADD_FAILURE() << "created";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Cannot create file temper.xml");
            }
            EXPECT_EQ(fs::symlink_status("temper.xml").type(), before.type()) << "left as it was";
        }
        EXPECT_EQ(elsewhere.read("precious.txt"), "keep me");
        // Creating through the dangling link would make this file appear.
        EXPECT_FALSE(fs::exists(elsewhere.file("new.txt")));
        EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=secret\n");
    }
}

#ifndef _WIN32
// A document stored under the name of the one before goes into that same
// file again only while it is exactly the file left there; anything that
// touched it since makes a new file the way, with the earlier rules.
TEST(StoredDocumentTest, WritesAFileAgainOnlyWhileItIsTheFileLeftThere)
{
    namespace fs = std::filesystem;
    test::TempDir dir;
    test::TempDir elsewhere;
    dir.enter();
    elsewhere.write("precious.txt", "keep me");

    struct Case {
        const char* what;
        std::function<void()> touch; // done to temper.xml once it is closed
        bool reopened;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"written by another program", [&] { dir.write("temper.xml", "other's"); }, false},
        {"replaced by a new file",
         [&] {
             // "stored" is six bytes in both files, so the size alone cannot reveal the swap.
             dir.write("new.xml", "stored"); // the same size
             fs::rename("new.xml", "temper.xml");
         },
         false},
        {"linked from elsewhere", [&] { fs::create_hard_link("temper.xml", "second.xml"); }, false},
        {"made read-only", [] { fs::permissions("temper.xml", fs::perms::owner_read); }, false},
        {"replaced by a link to a file elsewhere",
         [&] {
             fs::remove("temper.xml");
             fs::create_symlink(elsewhere.file("precious.txt"), "temper.xml");
         },
         false},
        {"replaced by a FIFO",
         [] {
             fs::remove("temper.xml");
             ASSERT_EQ(::mkfifo("temper.xml", 0666), 0);
         },
         false},
        {"removed", [] { fs::remove("temper.xml"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove("second.xml", ec);
        fs::permissions("temper.xml", fs::perms::owner_all, ec);
        fs::remove("temper.xml", ec);
        int fd = createStoredFile("temper.xml");
        ASSERT_EQ(::write(fd, "stored", 6), 6);
        // The mark is taken after the write and before the close, so that it describes the
        // finished file; taken earlier, the test's own write would count as a change.
        const StoredFileMark mark = markStoredFile(fd);
        closeNativeFile(fd);
        // Without a valid mark each reopening is refused, and the refusal cases would pass without
        // testing anything.
        ASSERT_TRUE(mark.valid);
        // Change times are those of the clock's last tick: let one pass, so
        // that a change made now cannot carry the mark's time.
        ::usleep(20'000);
        c.touch();

        // Unlike createStoredFile, a refusal here is a negative result, which leaves the caller
        // free to create a new file instead.
        fd = reopenStoredFile("temper.xml", mark);
        EXPECT_EQ(fd >= 0, c.reopened);
        if (fd >= 0) {
            // Three bytes written over the six of "stored" would leave "newred", so the file is
            // cut to the new length after the write.
            ASSERT_EQ(::write(fd, "new", 3), 3);
            EXPECT_TRUE(truncateStoredFile(fd, 3));
            closeNativeFile(fd);
            EXPECT_EQ(dir.read("temper.xml"), "new");
        }
        EXPECT_EQ(elsewhere.read("precious.txt"), "keep me");
    }
    EXPECT_EQ(reopenStoredFile("temper.xml", StoredFileMark{}), -1) << "no mark, no file";
}
#endif

} // namespace
} // namespace qm37
