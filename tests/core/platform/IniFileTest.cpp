// SPDX-License-Identifier: GPL-3.0-or-later
// The INI file as the program uses it, a real file in a temporary folder:
// reading through the file, line-preserving writes, and write failures that
// name the file as given. The text rules and the replacement itself are
// tested with their own units, IniText and AtomicFile.
#include "core/platform/IniFile.h"

#include "tests/support/NativeText.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

namespace fs = std::filesystem;
using namespace std::literals;
using test::utf16;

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

TEST_F(IniFileTest, ReadsThroughTheFileAsTheWindowsFunctionsDo)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // nothing: no file at all
        const char* expected;            // value of [Settings] Key, default "dflt"
    };
    const Case cases[] = {
        {"no file", std::nullopt, "dflt"},
        {"plain", "[sETTINGS]\r\n  key = value \r\n", "value"},
        {"missing key", "[Settings]\nOther=value\n", "dflt"},
        {"empty value stays empty", "[Settings]\nKey=\n", ""},
        {"UTF-16 file", utf16(u"[Settings]\r\nKey=Gr\u00FC\u00DFe\r\n"),
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    for (const auto& c : cases) {
        fs::remove(dir.file("QM37ini.txt"));
        if (c.file)
            dir.write("QM37ini.txt", *c.file);
        EXPECT_EQ(IniFile(path()).readString("Settings", "Key", "dflt"), c.expected) << c.name;
    }
    // Something other than a file in its place reads as no file.
    fs::remove(dir.file("QM37ini.txt"));
    fs::create_directory(dir.file("QM37ini.txt"));
    EXPECT_EQ(IniFile(path()).readString("Settings", "Key", "dflt"), "dflt");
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

TEST_F(IniFileTest, WritesKeepTheFilesEncoding)
{
    dir.write("QM37ini.txt", test::utf16be(u"[Settings]\r\nPort=80\r\n"));
    IniFile ini(path());
    ini.writeString("Settings", "Port", "\xC3\xBC");
    EXPECT_EQ(dir.read("QM37ini.txt"), test::utf16be(u"[Settings]\r\nPort=\u00FC\r\n"));
}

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
    // No temporary file is left behind.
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
