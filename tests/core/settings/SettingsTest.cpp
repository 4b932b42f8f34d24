// SPDX-License-Identifier: GPL-3.0-or-later
// The stored settings: defaults, the difference's low eight bits, and a save
// that leaves the rest of the file alone.
#include "core/settings/Settings.h"

#include "tests/support/NativeText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qm37::settings
{
namespace
{

namespace fs = std::filesystem;

// Tests write the file through dir under its bare name and read it through settingsFileName(),
// which is a relative path. The two meet in one file only because the constructor enters the
// temporary folder before the test body runs.
class SettingsTest : public ::testing::Test
{
  protected:
    SettingsTest() { dir.enter(); }

    test::TempDir dir;
};

TEST_F(SettingsTest, FileNameIsInTheWorkingDirectory)
{
#ifdef _WIN32
    EXPECT_EQ(settingsFileName(), ".\\QM37ini.txt");
#else
    EXPECT_EQ(settingsFileName(), "./QM37ini.txt");
#endif
}

// A settings file that cannot be read is told as what it is; one that is too
// large is not read at all (a few hundred bytes is the usual size).
TEST_F(SettingsTest, ASettingsFileThatCannotBeReadSaysWhatItIs)
{
    const std::string name = settingsFileName();
    // Builds a new IniFile on each call, so every check below starts from the file as it is on
    // disk at that moment.
    auto problem = [&](bool mustExist) { return settingsFileProblem(IniFile(name), mustExist); };
    // Absence is the one state that mustExist decides: no problem with false, a "cannot read" text
    // with true.
    EXPECT_EQ(problem(false), "") << "a start without a settings file takes the defaults";
    EXPECT_EQ(problem(true), "Cannot read the settings file " + name + ": " +
                                 std::generic_category().message(ENOENT));

    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\n");
    // Growing the file pads it with zero bytes after the two real lines. At exactly kMaxBytes
    // (1048576) it is still accepted and its address still read, so the limit is inclusive.
    fs::resize_file(dir.file("QM37ini.txt"), IniFile::kMaxBytes);
    EXPECT_EQ(problem(true), "");
    EXPECT_EQ(readStored(IniFile(name)).ipAddress, "10.0.0.9");
    // One byte more tips it over, and this is a problem even with mustExist false, since the file
    // does exist.
    fs::resize_file(dir.file("QM37ini.txt"), IniFile::kMaxBytes + 1);
    EXPECT_EQ(problem(false), "Cannot read the settings file " + name +
                                  ": it is 1048577 bytes, more than the 1048576 bytes it may hold");
    // The address line is still at the top of the file, yet the placeholder comes back: nothing is
    // taken from an oversized file, not even its beginning.
    EXPECT_EQ(readStored(IniFile(name)).ipAddress, "Set to Corvus's");
    IniFile ini(name);
    // A write is refused as well. The unchanged size checked next shows that content which was not
    // read is not cut down or replaced.
    EXPECT_THROW(ini.writeString(kSection, "Port", "81"), IniWriteError);
    EXPECT_EQ(fs::file_size(dir.file("QM37ini.txt")), IniFile::kMaxBytes + 1);

    // The regular file has to go first, because a folder cannot be created under a name already in
    // use.
    fs::remove(dir.file("QM37ini.txt"));
    fs::create_directory(dir.file("QM37ini.txt"));
    EXPECT_EQ(problem(false),
              "Cannot read the settings file " + name + ": it is a folder, not a regular file");
}

TEST_F(SettingsTest, DefaultsWhenFileSectionOrKeysAreMissing)
{
    // The case without a file must come first, as nothing removes the file once a later pass has
    // written it. The second case has a Port in another section, which must not be taken for the
    // stored one.
    for (const char* file :
         {static_cast<const char*>(nullptr), "[Other]\nPort=1\n", "[Settings]\nForeign=1\n"}) {
        if (file)
            dir.write("QM37ini.txt", file);
        const IniFile ini(settingsFileName());
        EXPECT_EQ(readCommunity(ini), "lantern");
        const Stored stored = readStored(ini);
        EXPECT_EQ(stored.ipAddress, "Set to Corvus's");
        EXPECT_EQ(stored.port, "80");
        EXPECT_EQ(stored.onDifference, 5);
    }
    // The text of the last pass is intact, so reading defaults does not write them back.
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nForeign=1\n");
}

TEST_F(SettingsTest, ReadsStoredValuesInAnyLetterCase)
{
    // Besides letter case, this covers CRLF line ends, blanks around the equals sign and the
    // value, enclosing quotes that are dropped, and a hexadecimal number: 0x1E is 16 + 14 = 30.
    dir.write("QM37ini.txt", "[SETTINGS]\r\n"
                             "community = \"public one\"\r\n"
                             "ipaddress=\r\n"
                             "PORT= 8080 \r\n"
                             "differencetoturnon=0x1E\r\n");
    const IniFile ini(settingsFileName());
    EXPECT_EQ(readCommunity(ini), "public one");
    const Stored stored = readStored(ini);
    EXPECT_EQ(stored.ipAddress, ""); // present but empty is not the placeholder
    EXPECT_EQ(stored.port, "8080");
    EXPECT_EQ(stored.onDifference, 30);
}

TEST_F(SettingsTest, DifferenceKeepsItsLowEightBits)
{
    // Whole numbers keep the remainder modulo 256: 300 - 256 = 44, 256 gives 0, and -1 wraps to
    // 255. Both $ and 0x introduce hexadecimal digits. Text that is not a number from end to end,
    // a prefix without digits, or a minus sign before $ gives the default 5 rather than a partial
    // value such as 12.
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"80", 80},  {"300", 44},  {"256", 0},   {"-1", 255}, {"$FFFFFFFF", 255},
                 {"$1E", 30}, {"0X1E", 30}, {"12abc", 5}, {"", 5},     {"0x", 5},
                 {"$", 5},    {"-$1E", 5},  {"5 x", 5}};
    for (const auto& c : cases) {
        dir.write("QM37ini.txt", std::string("[Settings]\nDifferenceToTurnOn=") + c.text + "\n");
        EXPECT_EQ(readStored(IniFile(settingsFileName())).onDifference, c.expected) << c.text;
    }
}

TEST_F(SettingsTest, SaveCreatesTheFileWithoutCommunity)
{
    IniFile ini(settingsFileName());
    writeStored(ini, {"Set to Corvus's", "80", 5});
    EXPECT_EQ(dir.read("QM37ini.txt"),
              test::withNativeLineEnds(
                  "[Settings]\nIPAddress=Set to Corvus's\nPort=80\nDifferenceToTurnOn=5\n"));

    // Reading trims blanks and drops enclosing quotes, so a leading space and literal quotes
    // survive only if the save protects them. 255 is the largest value that eight bits hold.
    const Stored written{" 192.168.0.26", "\"80\"", 255};
    writeStored(ini, written);
    const Stored read = readStored(ini);
    EXPECT_EQ(read.ipAddress, written.ipAddress);
    EXPECT_EQ(read.port, written.port);
    EXPECT_EQ(read.onDifference, written.onDifference);
    // Still the default after two saves, because writeStored leaves the community out.
    EXPECT_EQ(readCommunity(ini), "lantern");
}

TEST_F(SettingsTest, SaveKeepsCommunityAndForeignLines)
{
    const std::string before = "# written by hand\n"
                               "[Settings]\n"
                               "Community=s3cret\n"
                               "IPAddress=10.0.0.7\n"
                               "Colour=blue\n"
                               "DifferenceToTurnOn=80\n"
                               "; end of Settings\n"
                               "[Elsewhere]\n"
                               "Port=9\n";
    dir.write("QM37ini.txt", before);
    IniFile ini(settingsFileName());
    Stored stored = readStored(ini);
    EXPECT_EQ(stored.onDifference, 80);
    // Port is missing from [Settings], so stored holds the default 80 and the save adds it after
    // the section's last key, ahead of the closing comment. Port=9 under [Elsewhere] must stay
    // untouched.
    writeStored(ini, stored);
    EXPECT_EQ(dir.read("QM37ini.txt"), "# written by hand\n"
                                       "[Settings]\n"
                                       "Community=s3cret\n"
                                       "IPAddress=10.0.0.7\n"
                                       "Colour=blue\n"
                                       "DifferenceToTurnOn=80\n"
                                       "Port=80\n"
                                       "; end of Settings\n"
                                       "[Elsewhere]\n"
                                       "Port=9\n");
    EXPECT_EQ(readCommunity(ini), "s3cret");
}

TEST_F(SettingsTest, SaveKeepsALastLineThatEndsInALoneCarriageReturn)
{
    // The CR is that line's end; the lines added after it end the same way,
    // so that no LF of ours pairs with it.
    dir.write("QM37ini.txt", "[Settings]\nCommunity=x\r");
    IniFile ini(settingsFileName());
    EXPECT_EQ(readCommunity(ini), "x");
    // None of the three keys exists yet, so all are appended, in the order address, port,
    // difference.
    writeStored(ini, readStored(ini));
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=x\rIPAddress=Set to Corvus's\r"
                                       "Port=80\rDifferenceToTurnOn=5\r");
    EXPECT_EQ(readCommunity(ini), "x");
}

TEST_F(SettingsTest, FailedSaveStopsAtTheFirstWrite)
{
    const std::string before = "[Settings]\nCommunity=c\nIPAddress=old\n";
    dir.write("QM37ini.txt", before);
    // Set after the content is written, so that only the save meets the read-only file.
    fs::permissions("QM37ini.txt", fs::perms::owner_read);
    IniFile ini(settingsFileName());
    try {
        writeStored(ini, {"new", "81", 9});
        FAIL() << "save to a read-only file succeeded";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + settingsFileName());
    }
    // The old address is still there and no Port or difference line was added.
    EXPECT_EQ(dir.read("QM37ini.txt"), before);
}

TEST_F(SettingsTest, LaterWritesAreNotMadeAfterAFailure)
{
    // The port cannot be written (a line break), so the difference is not
    // written either, while the address before it is.
    dir.write("QM37ini.txt", "[Settings]\n");
    IniFile ini(settingsFileName());
    // A save is not all or nothing: keys are written one by one, and an address already written is
    // not taken back when the port fails.
    EXPECT_THROW(writeStored(ini, {"addr", "8\n0", 9}), IniWriteError);
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nIPAddress=addr\n");
}

} // namespace
} // namespace qm37::settings
