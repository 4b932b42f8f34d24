// The INI file: number conversion, reading as the Windows functions read,
// line-preserving and atomic writes, and write failures.
#include "core/platform/IniFile.h"

#include "tests/support/NativeText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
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

// text as a UTF-16 file with its byte order mark.
std::string utf16(std::u16string_view text, bool bigEndian = false)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}
std::string utf16be(std::u16string_view text)
{
    return utf16(text, true);
}

#ifdef _WIN32
const std::u16string kNativeEol = u"\r\n";
#else
const std::u16string kNativeEol = u"\n";
#endif

struct IntegerCase {
    const char* text;
    std::optional<int32_t> value;
};

TEST(ParseIniInteger, Table)
{
    const IntegerCase cases[] = {
        {"0x1E", 30},
        {"0X1E", 30},
        {"$1E", 30},
        {"$1e", 30},
        {"300", 300},
        {"80", 80},
        {"-1", -1},
        {"+5", 5},
        {" 7", 7},
        {"   -12", -12},
        {"007", 7},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$000000001", 1}, // leading zeros are not extra bits
        {"0x7FFFFFFF", INT32_MAX},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"$", std::nullopt},
        {"-$1E", std::nullopt},
        {"+$1E", std::nullopt},
        {" 0x1E", std::nullopt}, // the prefix counts only as the first two characters
        {"0x-1", std::nullopt},
        {"$1G", std::nullopt},
        {"7 ", std::nullopt},
        {"$1E ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"\t7", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

class IniFileTest : public ::testing::Test
{
  protected:
    std::string path(const std::string& name = "QM37ini.txt") const
    {
        return dir.file(name).string();
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir dir;
};

TEST_F(IniFileTest, OpeningAndReadingNeverCreateTheFile)
{
    IniFile ini(path());
    EXPECT_EQ(ini.fileName(), path());
    EXPECT_EQ(ini.readString("Settings", "IPAddress", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Settings", "DifferenceToTurnOn", 5), 5);
    EXPECT_TRUE(entries().empty());
}

struct ReadCase {
    const char* name;
    std::string file;
    const char* expected; // value of [Settings] Key, default "dflt"
};

TEST_F(IniFileTest, ReadsAsTheWindowsFunctionsDo)
{
    const ReadCase cases[] = {
        {"plain", "[Settings]\nKey=value\n", "value"},
        {"missing section", "[Other]\nKey=value\n", "dflt"},
        {"missing key", "[Settings]\nOther=value\n", "dflt"},
        {"empty value stays empty", "[Settings]\nKey=\n", ""},
        {"empty quoted value", "[Settings]\nKey=\"\"\n", ""},
        {"letter case of names", "[sETTINGS]\nkEY=value\n", "value"},
        {"blanks everywhere", "  [ Settings ]  \n\t Key \t=  \t two words \t\n", "two words"},
        {"double quotes", "[Settings]\nKey= \" padded \" \n", " padded "},
        {"single quotes", "[Settings]\nKey='x'\n", "x"},
        {"unmatched quotes kept", "[Settings]\nKey=\"x'\n", "\"x'"},
        {"lone quote kept", "[Settings]\nKey=\"\n", "\""},
        {"CR LF", "[Settings]\r\nKey=value\r\nNext=1\r\n", "value"},
        {"no final line end", "[Settings]\nKey=value", "value"},
        {"value holding =", "[Settings]\nKey=a=b\n", "a=b"},
        {"comments ignored", "; Key=no\n[Settings]\n;Key=no\n# Key=no\n  ; Key=no\nKey=yes\n",
         "yes"},
        {"unknown lines ignored", "garbage\n[Settings]\njunk line\n=x\nKey=yes\n", "yes"},
        {"key before any section", "Key=no\n[Settings]\n", "dflt"},
        {"key in another section", "[Settings]\n[Other]\nKey=no\n", "dflt"},
        {"first of duplicate keys", "[Settings]\nKey=first\nKey=second\n", "first"},
        {"duplicate section", "[Settings]\nA=1\n[Other]\n[Settings]\nKey=later\n", "later"},
        {"UTF-8 bytes unchanged",
         "[Settings]\nKey=Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Settings]\nKey=value\n", "value"},
    };
    for (const auto& c : cases) {
        dir.write("QM37ini.txt", c.file);
        EXPECT_EQ(IniFile(path()).readString("Settings", "Key", "dflt"), c.expected) << c.name;
    }
}

TEST_F(IniFileTest, ReadsAndRewritesOtherEncodingsLineEndsAndNuls)
{
    struct Case {
        const char* name;
        std::string before;
        std::string read;                 // [Settings] Key, default "dflt"
        std::optional<std::string> after; // after writing Key, or nothing when refused
    };
    // Written as the value: "v" and a u with diaeresis, in UTF-8.
    const std::string written = "v\xC3\xBC";
    const Case cases[] = {
        {"UTF-16LE", utf16(u"[Settings]\r\nKey=Gr\u00FC\u00DFe\r\nCommunity=c\r\n"),
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         utf16(u"[Settings]\r\nKey=v\u00FC\r\nCommunity=c\r\n")},
        {"UTF-16BE", utf16be(u"[Settings]\r\nCommunity=c\r\n"), "dflt",
         utf16be(u"[Settings]\r\nCommunity=c\r\nKey=v\u00FC\r\n")},
        {"UTF-16 surrogate pair", utf16(u"[Settings]\nKey=\U0001D11E\n"), "\xF0\x9D\x84\x9E",
         utf16(u"[Settings]\nKey=v\u00FC\n")},
        {"UTF-16 new section", utf16(u"; note\n"), "dflt",
         utf16(u"; note\n\n[Settings]\nKey=v\u00FC\n")},
        {"UTF-16 only the byte order mark", utf16(u""), "dflt",
         utf16(u"[Settings]"s + kNativeEol + u"Key=v\u00FC" + kNativeEol)},
        {"UTF-16 NUL ends the value", utf16(u"[Settings]\nKey=a\0b\n"sv), "a",
         utf16(u"[Settings]\nKey=v\u00FC\n")},
        // Readable, but a rewrite could not give the same bytes back.
        {"UTF-16 odd byte count", utf16(u"[Settings]\nKey=x\n") + "\n", "x", std::nullopt},
        {"UTF-16 unpaired surrogate", utf16(u"[Settings]\nKey=a\xDC00z\n"), "a\xEF\xBF\xBDz",
         std::nullopt},
        {"lone CR", "[Settings]\rKey=old\rNext=1\r", "old", "[Settings]\rKey=v\xC3\xBC\rNext=1\r"},
        {"lone CR, key added", "[Settings]\rA=1\r[Other]\rKey=no", "dflt",
         "[Settings]\rA=1\rKey=v\xC3\xBC\r[Other]\rKey=no"},
        {"LF CR is two line ends", "[Settings]\n\rKey=x\n\r", "x",
         "[Settings]\n\rKey=v\xC3\xBC\n\r"},
        // An added line ends as the one before it, so a lone CR stays one.
        {"lone CR among LFs", "[Settings]\nA=1\r", "dflt", "[Settings]\nA=1\rKey=v\xC3\xBC\r"},
        {"lone CR before a new section", "[Other]\nA=1\r", "dflt",
         "[Other]\nA=1\r\r[Settings]\rKey=v\xC3\xBC\r"},
        {"NUL ends the value", "[Settings]\nKey=a\0b\n"s, "a", "[Settings]\nKey=v\xC3\xBC\n"},
        {"NUL inside quotes", "[Settings]\nKey=\"a\0b\"\n"s, "a", "[Settings]\nKey=v\xC3\xBC\n"},
        {"NUL in a key name", "[Settings]\nKey\0=x\n"s, "dflt",
         "[Settings]\nKey\0=x\nKey=v\xC3\xBC\n"s},
        {"8-bit text that is not UTF-8", "[Settings]\nKey=\xFC\n", "\xFC",
         "[Settings]\nKey=v\xC3\xBC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("QM37ini.txt", c.before);
        IniFile ini(path());
        EXPECT_EQ(ini.readString("Settings", "Key", "dflt"), c.read);
        if (c.after) {
            ini.writeString("Settings", "Key", written);
            EXPECT_EQ(dir.read("QM37ini.txt"), *c.after);
            EXPECT_EQ(ini.readString("Settings", "Key", "dflt"), written);
        } else {
            EXPECT_THROW(ini.writeString("Settings", "Key", written), IniWriteError);
            EXPECT_EQ(dir.read("QM37ini.txt"), c.before);
        }
    }
}

TEST_F(IniFileTest, LongValuesAreCutTo1023Characters)
{
    const std::string exact(1023, 'a');
    dir.write("QM37ini.txt", "[Settings]\nExact=" + exact + "\nLong=" + exact + "bcd\n" +
                                 "Quoted=\"" + exact + "b\"\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("Settings", "Exact", ""), exact);
    EXPECT_EQ(ini.readString("Settings", "Long", ""), exact);
    EXPECT_EQ(ini.readString("Settings", "Quoted", ""), exact);

    // The cut counts characters and never splits one.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i)
        umlauts += "\xC3\xBC";
    dir.write("QM37ini.txt", "[Settings]\nU=" + umlauts + "\n");
    EXPECT_EQ(IniFile(path()).readString("Settings", "U", ""), umlauts.substr(0, 2 * 1023));
}

TEST_F(IniFileTest, ReadIntegerFallsBackToTheDefault)
{
    dir.write("QM37ini.txt", "[Settings]\nHex=0x1E\nBad=12abc\nEmpty=\nSpaced=  42  \n");
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger("Settings", "Hex", 5), 30);
    EXPECT_EQ(ini.readInteger("Settings", "Bad", 5), 5);
    EXPECT_EQ(ini.readInteger("Settings", "Empty", 5), 5);
    EXPECT_EQ(ini.readInteger("Settings", "Missing", 5), 5);
    // Blanks around the value go before conversion, as the file read trims them.
    EXPECT_EQ(ini.readInteger("Settings", "Spaced", 5), 42);
}

TEST_F(IniFileTest, NewFileReadsBackWhatWasWritten)
{
    IniFile ini(path());
    ini.writeString("Settings", "IPAddress", "192.168.0.26");
    ini.writeString("Settings", "Port", "8080");
    ini.writeInteger("Settings", "DifferenceToTurnOn", -7);
    EXPECT_EQ(dir.read("QM37ini.txt"),
              test::withNativeLineEnds(
                  "[Settings]\nIPAddress=192.168.0.26\nPort=8080\nDifferenceToTurnOn=-7\n"));
    EXPECT_EQ(ini.readInteger("Settings", "DifferenceToTurnOn", 0), -7);
    EXPECT_EQ(entries(), std::vector<std::string>{"QM37ini.txt"}); // no temporary file left
}

TEST_F(IniFileTest, AwkwardValuesReadBackUnchanged)
{
    const std::string values[] = {"",
                                  " leading",
                                  "trailing\t",
                                  "\"quoted\"",
                                  "'single'",
                                  "\"",
                                  "a \"mid\" b",
                                  "x=y;#[z]",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e",
                                  "\xF0\x9D\x84\x9E"};
    // A new file, and files that are UTF-16 in either byte order.
    for (const std::string& start : {""s, utf16(u""), utf16be(u"")}) {
        dir.write("QM37ini.txt", start);
        IniFile ini(path());
        for (const auto& value : values) {
            ini.writeString("Settings", "Key", value);
            EXPECT_EQ(ini.readString("Settings", "Key", "dflt"), value) << value;
        }
        EXPECT_EQ(dir.read("QM37ini.txt").substr(0, start.size()), start);
    }
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineByteForByte)
{
    const std::string before = "; settings of QM37\r\n"
                               "\r\n"
                               "[Other]\r\n"
                               "IPAddress=not ours\r\n"
                               "[settings]\r\n"
                               "Community=private\r\n"
                               "  ipaddress =  10.0.0.1   \r\n"
                               "# a comment\r\n"
                               "Foreign = kept as is \r\n"
                               "\r\n"
                               "; trailing comment\r\n"
                               "[Last]\r\n"
                               "x=1";
    dir.write("QM37ini.txt", before);
    IniFile ini(path());
    ini.writeString("Settings", "IPAddress", "192.168.0.26");
    ini.writeString("Settings", "Port", "80");
    EXPECT_EQ(dir.read("QM37ini.txt"), "; settings of QM37\r\n"
                                       "\r\n"
                                       "[Other]\r\n"
                                       "IPAddress=not ours\r\n"
                                       "[settings]\r\n"
                                       "Community=private\r\n"
                                       "  ipaddress =  192.168.0.26\r\n"
                                       "# a comment\r\n"
                                       "Foreign = kept as is \r\n"
                                       "Port=80\r\n"
                                       "\r\n"
                                       "; trailing comment\r\n"
                                       "[Last]\r\n"
                                       "x=1");
}

TEST_F(IniFileTest, NewKeysAndSectionsFollowTheFileLayout)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty section", "[Settings]\n[Next]\n", "[Settings]\nKey=v\n[Next]\n"},
        // Nothing to follow: the platform's own line end.
        {"section is the last line without end", "[Settings]",
         test::withNativeLineEnds("[Settings]\nKey=v\n")},
        {"last key without line end", "[Settings]\r\nA=1", "[Settings]\r\nA=1\r\nKey=v\r\n"},
        {"no section yet", "; note\n[Other]\nA=1\n", "; note\n[Other]\nA=1\n\n[Settings]\nKey=v\n"},
        {"no section, last line without end", "[Other]\r\nA=1",
         "[Other]\r\nA=1\r\n\r\n[Settings]\r\nKey=v\r\n"},
        {"no section after a blank line", "[Other]\n\n", "[Other]\n\n[Settings]\nKey=v\n"},
        {"empty file", "", test::withNativeLineEnds("[Settings]\nKey=v\n")},
        {"only the first duplicate key changes", "[Settings]\nKey=1\nKey=2\n",
         "[Settings]\nKey=v\nKey=2\n"},
        {"added to the first of two sections", "[Settings]\nA=1\n[Settings]\nB=2\n",
         "[Settings]\nA=1\nKey=v\n[Settings]\nB=2\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[Settings]\nKey=old\n",
         "\xEF\xBB\xBF[Settings]\nKey=v\n"},
    };
    for (const auto& c : cases) {
        dir.write("QM37ini.txt", c.before);
        IniFile(path()).writeString("Settings", "Key", "v");
        EXPECT_EQ(dir.read("QM37ini.txt"), c.after) << c.name;
    }
}

TEST_F(IniFileTest, RewriteKeepsTheFilesPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows files carry a read-only flag, not mode bits";
#endif
    dir.write("QM37ini.txt", "[Settings]\nCommunity=secret\n");
    fs::permissions(dir.file("QM37ini.txt"), fs::perms::owner_read | fs::perms::owner_write);
    IniFile(path()).writeString("Settings", "Port", "80");
    EXPECT_EQ(fs::status(dir.file("QM37ini.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniFileTest, WritesThroughASymbolicLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows and are missing in wine";
#endif
    fs::create_directory(dir.file("real"));
    dir.write("real/QM37ini.txt", "[Settings]\nCommunity=c\n");
    fs::create_symlink("real/QM37ini.txt", dir.file("QM37ini.txt"));
    IniFile(path()).writeString("Settings", "Port", "81");
    EXPECT_TRUE(fs::is_symlink(dir.file("QM37ini.txt")));
    EXPECT_EQ(dir.read("real/QM37ini.txt"), "[Settings]\nCommunity=c\nPort=81\n");
}

#ifndef _WIN32
// Only a regular file is ever replaced, in the settings file's place or at
// the end of its link; the nodes are the test's own, in its own folder.
TEST_F(IniFileTest, NodesThatAreNotRegularFilesAreNeverReplaced)
{
    struct Case {
        const char* what;
        std::function<bool()> plant; // false: cannot be made here (needs root)
        std::string node;            // what must stay as it was
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path().c_str(), 0666) == 0; }, "QM37ini.txt"},
        {"a link to a FIFO",
         [&] {
             return ::mkfifo(path("fifo").c_str(), 0666) == 0 &&
                    ::symlink("fifo", path().c_str()) == 0;
         },
         "fifo"},
        {"a character device of the test's own (what /dev/null is)",
         [&] { return ::mknod(path().c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "QM37ini.txt"},
        {"a link to a character device",
         [&] {
             return ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::symlink("null", path().c_str()) == 0;
         },
         "null"},
        {"a link to a folder",
         [&] {
             fs::create_directory(dir.file("folder"));
             return ::symlink("folder", path().c_str()) == 0;
         },
         "folder"},
        {"a dangling link", [&] { return ::symlink("nowhere/QM37ini.txt", path().c_str()) == 0; },
         "QM37ini.txt"},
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
        try {
            IniFile(path()).writeString("Settings", "Port", "81");
            ADD_FAILURE() << "written";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path());
        }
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

// A linked settings file stays its owner's: the replacement keeps owner,
// group and mode of the file it replaces.
TEST_F(IniFileTest, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    fs::create_directory(dir.file("real"));
    dir.write("real/QM37ini.txt", "[Settings]\nCommunity=c\n");
    const std::string real = path("real") + "/QM37ini.txt";
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0); // nobody, nogroup
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real/QM37ini.txt", dir.file("QM37ini.txt"));

    IniFile(path()).writeString("Settings", "Port", "81");

    EXPECT_TRUE(fs::is_symlink(dir.file("QM37ini.txt")));
    EXPECT_EQ(dir.read("real/QM37ini.txt"), "[Settings]\nCommunity=c\nPort=81\n");
    struct stat info {
    };
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

TEST_F(IniFileTest, FailedWritesRaiseAndLeaveTheOldFileWhole)
{
    const std::string before = "[Settings]\nCommunity=c\nPort=80\n";

    // Read-only by its mode bits (root would otherwise write it anyway).
    dir.write("QM37ini.txt", before);
    fs::permissions(dir.file("QM37ini.txt"), fs::perms::owner_read | fs::perms::group_read);
    IniFile readOnly(path());
    try {
        readOnly.writeString("Settings", "Port", "81");
        FAIL() << "write to a read-only file succeeded";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path());
    }
    EXPECT_EQ(dir.read("QM37ini.txt"), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"QM37ini.txt"});

    // A value that would break the file into extra lines.
    fs::permissions(dir.file("QM37ini.txt"), fs::perms::owner_write, fs::perm_options::add);
    IniFile ini(path());
    EXPECT_THROW(ini.writeString("Settings", "Port", "81\nCommunity=stolen"), IniWriteError);
    EXPECT_THROW(ini.writeString("Settings", "Port", "81\r"), IniWriteError);
    // A read would end the value at the NUL.
    EXPECT_THROW(ini.writeString("Settings", "Port", "81\0 2"s), IniWriteError);
    EXPECT_EQ(dir.read("QM37ini.txt"), before);

    // A value UTF-16 cannot hold: bytes that are not UTF-8.
    const std::string utf16Before = utf16(u"[Settings]\r\nPort=80\r\n");
    dir.write("QM37ini.txt", utf16Before);
    EXPECT_THROW(ini.writeString("Settings", "Port", "\xFC"), IniWriteError);
    EXPECT_THROW(ini.writeString("Settings", "Port", "\xED\xA0\x80"), IniWriteError);
    EXPECT_EQ(dir.read("QM37ini.txt"), utf16Before);
}

TEST_F(IniFileTest, UnwritablePlacesRaiseWithTheNameAsGiven)
{
    // Paths that fail even for root: a folder in the file's place, a folder
    // that does not exist, and a folder whose mode bits forbid writing.
    fs::create_directory(dir.file("QM37ini.txt"));
    fs::create_directory(dir.file("locked"));
    dir.write("locked/QM37ini.txt", "[Settings]\nPort=80\n");
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    std::vector<std::string> unwritable{path(), path("gone") + "/QM37ini.txt"};
#ifndef _WIN32
    // Windows lets anyone write into a folder marked read-only.
    unwritable.push_back(path("locked") + "/QM37ini.txt");
#endif
    for (const auto& name : unwritable) {
        IniFile ini(name);
        try {
            ini.writeString("Settings", "Port", "81");
            ADD_FAILURE() << "write succeeded: " << name;
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + name);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.file("QM37ini.txt")));
    EXPECT_TRUE(fs::is_empty(dir.file("QM37ini.txt")));
    EXPECT_EQ(dir.read("locked/QM37ini.txt"), "[Settings]\nPort=80\n");
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
    EXPECT_EQ(fs::directory_iterator(dir.file("locked"))->path().filename(), "QM37ini.txt");
    // The failed rename onto the folder removed its temporary file again.
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QM37ini.txt", "locked"}));
}

TEST_F(IniFileTest, RelativeNameMeansTheWorkingDirectory)
{
    dir.enter();
    IniFile ini("./QM37ini.txt");
    ini.writeString("Settings", "Port", "80");
    EXPECT_EQ(dir.read("QM37ini.txt"), test::withNativeLineEnds("[Settings]\nPort=80\n"));
    EXPECT_EQ(ini.readString("settings", "port", ""), "80");
}

} // namespace
} // namespace qm37
