// SPDX-License-Identifier: GPL-3.0-or-later
// The data folder a start from the desktop menu works in: which folder the
// environment names, that it is made (owner only) and entered, and what is
// said when it cannot be. Real folders under a temporary HOME and
// XDG_DATA_HOME; the environment and the working folder are put back.
#include "app/DataFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qm37
{
namespace
{

namespace fs = std::filesystem;

// The environment and the working folder belong to the whole process, so the fixture takes them
// down before a test body runs and restores them even when an assertion ends the test early.
class DataFolderTest : public ::testing::Test
{
  protected:
    DataFolderTest() : m_startFolder(fs::current_path())
    {
        // The values are copied, because the pointer getenv gives may not survive a later setenv.
        // Slot 0 is HOME and slot 1 is XDG_DATA_HOME; a variable that was not set leaves its slot
        // empty, and the destructor then unsets it again.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            if (const char* value = std::getenv(name))
                m_saved[name == std::string("HOME") ? 0 : 1] = value;
    }
    ~DataFolderTest() override
    {
        // A destructor's body runs before the members are destroyed, so the process has left the
        // temporary folder by the time m_temp goes.
        fs::current_path(m_startFolder);
        setVariable("HOME", m_saved[0]);
        setVariable("XDG_DATA_HOME", m_saved[1]);
    }

    // No value unsets the variable, while an empty string sets it to nothing. The tests need both,
    // since a program can tell the two apart.
    static void setVariable(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    void setEnvironment(const std::optional<std::string>& home,
                        const std::optional<std::string>& xdgDataHome)
    {
        setVariable("HOME", home);
        setVariable("XDG_DATA_HOME", xdgDataHome);
    }

    static fs::perms permissionsOf(const fs::path& path)
    {
        return fs::status(path).permissions() & fs::perms::mask;
    }

    test::TempDir m_temp;
    const fs::path m_startFolder;

  private:
    std::optional<std::string> m_saved[2];
};

TEST_F(DataFolderTest, MakesTheFolderTheEnvironmentNamesAndEntersIt)
{
    const std::string home = m_temp.file("home").string();
    const std::string xdg = m_temp.file("xdg").string();
    fs::create_directory(home);
    // Taken before the loop, to show at the end that making folders below home did not change home
    // itself.
    const fs::perms homePermissions = permissionsOf(home);
    struct Case {
        std::optional<std::string> xdgDataHome;
        std::string folder;
        std::string firstMade; // the highest folder that did not exist
    } cases[] = {
        {std::nullopt, home + "/.local/share/qm37", home + "/.local"},
        {"", home + "/.local/share/qm37", home + "/.local"},
        // The base directory rule ignores a relative path.
        {"relative/share", home + "/.local/share/qm37", home + "/.local"},
        {xdg + "/deeper", xdg + "/deeper/qm37", xdg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgDataHome.value_or("(unset)"));
        // Both trees are removed so that each case has to make its folders anew; left in place,
        // they would show the modes given in an earlier case.
        fs::remove_all(home + "/.local");
        fs::remove_all(xdg);
        // The case before may have left the process inside a folder that is now removed. The start
        // folder is an absolute path, so it can be reached from there.
        fs::current_path(m_startFolder);
        setEnvironment(home, c.xdgDataHome);

        EXPECT_EQ(dataFolder(), fs::path(c.folder));
        EXPECT_EQ(enterDataFolder(), "");
        // Compares the folders themselves and not their spelling, so a symbolic link in the
        // temporary path does no harm.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), c.folder));
        // Climbs from the data folder to the highest one that was made. For home/.local/share/qm37
        // it checks qm37, share and .local, then stops at home, which was there before.
        for (fs::path made = c.folder; made != fs::path(c.firstMade).parent_path();
             made = made.parent_path())
            EXPECT_EQ(permissionsOf(made), fs::perms::owner_all) << made;
    }
    EXPECT_EQ(permissionsOf(home), homePermissions) << "a folder that was there is left as it was";
}

TEST_F(DataFolderTest, UsesAnExistingFolderAsItIs)
{
    const fs::path folder = m_temp.file("xdg") / "qm37";
    fs::create_directories(folder);
    // Mode 0750 differs from the 0700 a newly made folder gets, so a change of mode on entering
    // would show.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    m_temp.write("xdg/qm37/QM37ini.txt", "[Settings]\nIPAddress=192.0.2.1\n");
    setEnvironment(std::nullopt, m_temp.file("xdg").string());

    ASSERT_EQ(enterDataFolder(), "");
    EXPECT_TRUE(fs::exists("QM37ini.txt")) << "the settings file's name reaches the folder";
    EXPECT_EQ(permissionsOf(folder),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(DataFolderTest, SaysWhyItCannotMakeOrEnterTheFolderAndStaysWhereItWas)
{
    m_temp.write("file", "");
    fs::create_directory(m_temp.file("xdg"));
    m_temp.write("xdg/qm37", "a file where the folder should be");
    const std::string file = m_temp.file("file").string();
    // The rows fail at three stages. With no absolute path there is nothing to find. With an
    // ordinary file as the base, making fails, and the message names the first folder that could
    // not be made: "/.local" under HOME, not the full path. With a file already named qm37, it is
    // entering that fails. The reasons come from the standard library, so their wording follows
    // the platform.
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> xdgDataHome;
        std::string error;
    } cases[] = {
        {std::nullopt, std::nullopt,
         "cannot find the data folder: neither XDG_DATA_HOME nor HOME is an absolute path"},
        {"home", "",
         "cannot find the data folder: neither XDG_DATA_HOME nor HOME is an absolute path"},
        {std::nullopt, file,
         "cannot make the data folder " + file +
             "/qm37: " + std::make_error_code(std::errc::not_a_directory).message()},
        {file, std::nullopt,
         "cannot make the data folder " + file +
             "/.local: " + std::make_error_code(std::errc::not_a_directory).message()},
        {std::nullopt, m_temp.file("xdg").string(),
         "cannot enter the data folder " + m_temp.file("xdg/qm37").string() + ": " +
             std::make_error_code(std::errc::not_a_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        setEnvironment(c.home, c.xdgDataHome);
        EXPECT_EQ(enterDataFolder(), c.error);
        EXPECT_EQ(fs::current_path(), m_startFolder);
    }
}

} // namespace
} // namespace qm37
