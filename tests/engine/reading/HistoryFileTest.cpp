// SPDX-License-Identifier: GPL-3.0-or-later
// The history's CSV file on real files: its header once, a whole line per
// reading as it comes, and what a file that cannot be written says.
#include "engine/reading/HistoryFile.h"

#include "tests/support/TempDir.h"
#ifdef __linux__
#include "tests/support/FileSizeLimit.h"
#endif

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qm37
{
namespace
{

HistoryPoint reading(std::int64_t msecs, float sensor1, bool fanOn)
{
    HistoryPoint point;
    point.msecs = msecs;
    point.sensor1 = sensor1;
    point.sensor2 = 70.0f;
    point.onDifference = 5;
    point.fanOn = fanOn;
    return point;
}

TEST(HistoryFileTest, AppendsAWholeLinePerReadingAfterOneHeader)
{
    test::TempDir dir;
    const QString name = QString::fromStdString(dir.file("history.csv").string());
    {
        HistoryFile file;
        ASSERT_TRUE(file.open(name)) << file.error().toStdString();
        ASSERT_TRUE(file.append(reading(1'765'800'000'123, 75.5f, true)));
        // On disk at once, not when the file closes.
        const std::string afterOne = dir.read("history.csv");
        ASSERT_EQ(afterOne.substr(0, 36), "time,sensor1,sensor2,difference,fan\n");
        const QString line = QString::fromStdString(afterOne.substr(36));
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.123"
                                       "(Z|[+-]\\d\\d:\\d\\d),75\\.5,70,5,on\\n$")
                        .match(line)
                        .hasMatch())
            << line.toStdString();
    }
    // Opened again, it goes on after what is there, with no second header.
    HistoryFile again;
    ASSERT_TRUE(again.open(name));
    ASSERT_TRUE(again.append(reading(1'765'800'001'023, 72.25f, false)));
    const std::string text = dir.read("history.csv");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(text.find("time,", 1), std::string::npos);
    EXPECT_NE(text.find(",72.25,70,5,off\n"), std::string::npos);
}

TEST(HistoryFileTest, AFileThatCannotBeOpenedSaysWhereAndWhy)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string name;
        std::string reason;
    } cases[] = {
        {dir.file("folder").string(), "it is a folder, not a regular file"},
        {dir.file("none/h.csv").string(), std::generic_category().message(ENOENT)},
    };
    for (const Case& c : cases) {
        HistoryFile file;
        EXPECT_FALSE(file.open(QString::fromStdString(c.name)));
        EXPECT_EQ(file.error().toStdString(),
                  "Cannot record the history in " + c.name + ": " + c.reason);
        EXPECT_FALSE(file.append(reading(0, 70, false)));
    }
}

#ifdef __linux__
// A line that cannot be written whole (here past a file size limit, as on a
// full disk) is not written at all; the system says why, and nothing more
// is tried.
TEST(HistoryFileTest, ALineThatCannotBeWrittenWholeStopsRecording)
{
    test::TempDir dir;
    const QString name = QString::fromStdString(dir.file("history.csv").string());
    HistoryFile file;
    ASSERT_TRUE(file.open(name));
    ASSERT_TRUE(file.append(reading(1'765'800'000'123, 75.5f, true)));
    const std::string before = dir.read("history.csv");
    {
        const test::FileSizeLimit limit(before.size() + 10);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(file.append(reading(1'765'800'001'023, 72.25f, false)));
    }
    EXPECT_EQ(file.error().toStdString(), "Cannot record the history in " + name.toStdString() +
                                              ": " + std::generic_category().message(EFBIG));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(dir.read("history.csv"), before);
    EXPECT_FALSE(file.append(reading(1'765'800'002'023, 72.25f, false)));
    EXPECT_EQ(dir.read("history.csv"), before);
}
#endif

} // namespace
} // namespace qm37
