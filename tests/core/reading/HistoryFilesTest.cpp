// SPDX-License-Identifier: GPL-3.0-or-later
// The history's files in a temporary folder: the days' names, the removal of
// the days older than those kept (only files of that pattern), and the last
// day loaded from the end of a generated year of files at the cost of a
// day's bytes, with the lines that cannot be read skipped and counted.
#include "core/reading/HistoryFiles.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace qm37
{
namespace
{

namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kDay = 86'400 * kSecond;

HistoryPoint reading(std::int64_t msecs, float sensor1 = 71.5f, bool fan = false)
{
    HistoryPoint point;
    point.msecs = msecs;
    point.sensor1 = sensor1;
    point.sensor2 = 68.25f;
    point.onDifference = 4;
    point.fanOn = fan;
    return point;
}

std::string line(const HistoryPoint& point)
{
    return historyCsvLine(point, isoTimeText(point.msecs, 3600)) + "\n";
}

TEST(HistoryFilesTest, ReadsBackWhatTheFileWritesAndNothingElse)
{
    const HistoryPoint written = reading(1'765'812'064'212, -3.5f, true);
    const auto read = parseHistoryCsvLine(historyCsvLine(written, isoTimeText(written.msecs, 0)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->msecs, written.msecs);
    EXPECT_EQ(read->sensor1, -3.5f);
    EXPECT_EQ(read->sensor2, 68.25f);
    EXPECT_EQ(read->onDifference, 4);
    EXPECT_TRUE(read->fanOn);
    for (const char* text :
         {"time,sensor1,sensor2,difference,fan", "2025-12-15T15:21:04.212Z,71.5,68.25,4",
          "2025-12-15T15:21:04.212Z,71.5,68.25,4,on,", "2025-12-15T15:21:04.212Z,71.5,68.25,256,on",
          "2025-12-15T15:21:04.212Z,71.5,nan,4,off", "2025-12-15T15:21:04.212Z,71.5,,4,off",
          "2025-12-15T15:21:04.212Z,71,5,68.25,4,off", "edited by hand", ""})
        EXPECT_FALSE(parseHistoryCsvLine(text)) << text;
}

TEST(HistoryFilesTest, NamesDaysBesideTheFileAndRemovesOnlyOlderOnesOfThatPattern)
{
    test::TempDir dir;
    const std::string file = (dir.path() / "qm37-history.csv").string();
    EXPECT_EQ(datedHistoryName(file, {2026, 12, 15}),
              (dir.path() / "qm37-history-2026-12-15.csv").string());
    EXPECT_EQ(datedHistoryName("log", {2026, 1, 2}), "log-2026-01-02");
    EXPECT_EQ(historyFileDay(file, "qm37-history-2026-12-15.csv"), (CivilDate{2026, 12, 15}));
    EXPECT_TRUE(isHistoryFileName(file, "QM37-History-2026-12-15.CSV"));
    EXPECT_FALSE(isHistoryFileName(file, "qm37-history-2026-12-15.csv.bak"));

    for (const char* name : {"qm37-history-2026-12-01.csv", "qm37-history-2026-12-10.csv",
                             "qm37-history-2026-12-14.csv", "qm37-history-2026-12-1.csv",
                             "qm37-history-2026-02-30.csv", "other-2026-12-01.csv",
                             "qm37-history-2026-12-01.csv.bak", "qm37-history.csv"})
        dir.write(name, "x\n");
    fs::create_directory(dir.file("qm37-history-2026-12-02.csv"));
#ifndef _WIN32
    // A link of that name goes, never what it leads to.
    dir.write("kept-elsewhere.csv", "mine\n");
    fs::create_symlink(dir.file("kept-elsewhere.csv"), dir.file("qm37-history-2026-12-03.csv"));
#endif
    const HistoryRemoval removal = removeHistoryDaysBefore(file, {2026, 12, 10});
    EXPECT_TRUE(removal.failed.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"other-2026-12-01.csv",
                                      "qm37-history-2026-02-30.csv",
                                      "qm37-history-2026-12-01.csv.bak",
                                      "qm37-history-2026-12-02.csv",
                                      "qm37-history-2026-12-1.csv",
                                      "qm37-history-2026-12-10.csv",
                                      "qm37-history-2026-12-14.csv",
                                      "qm37-history.csv"};
#ifndef _WIN32
    expected.insert(expected.begin(), "kept-elsewhere.csv");
    EXPECT_EQ(dir.read("kept-elsewhere.csv"), "mine\n");
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A year of files as HistoryDays writes them: a reading every 5 minutes on
// the older days, every 10 s on the last two, each day in its own file.
class HistoryYearTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::int64_t firstDay = daysFromCivil({2025, 12, 15});
        for (int d = 0; d <= 365; ++d) {
            const std::int64_t day = firstDay + d;
            const std::int64_t step = d >= 364 ? 10 * kSecond : 300 * kSecond;
            std::string text = historyCsvHeader() + "\n";
            // Written in UTC+1: the day runs from 23:00 UTC of the day before.
            for (std::int64_t t = day * kDay - 3600 * kSecond;
                 t < (day + 1) * kDay - 3600 * kSecond; t += step) {
                if (d == 365 && t > now)
                    break;
                const std::string one = line(reading(t));
                text += one;
                if (t >= now - kDay) {
                    dayBytes += one.size();
                    ++dayReadings;
                }
            }
            const std::string name = d == 365 ? file : datedHistoryName(file, civilFromDays(day));
            files[name] = text;
        }
    }

    void writeDays() const
    {
        for (const auto& [name, text] : files)
            dir.write(fs::path(name).filename().string(), text);
    }

    test::TempDir dir;
    const std::string file = (dir.path() / "qm37-history.csv").string();
    // 2026-12-15 15:00 UTC+1.
    const std::int64_t now = daysFromCivil({2026, 12, 15}) * kDay + 14 * 3600 * kSecond;
    std::map<std::string, std::string> files;
    std::uint64_t dayBytes = 0;
    std::size_t dayReadings = 0;
};

TEST_F(HistoryYearTest, LoadsTheLastDayAtTheCostOfADaysBytes)
{
    // The same year as days' files, and as one file kept whole.
    for (const bool oneFile : {false, true}) {
        SCOPED_TRACE(oneFile ? "one file" : "days' files");
        if (oneFile) {
            std::string whole;
            for (const auto& [name, text] : files)
                if (name != file)
                    whole += text.substr(whole.empty() ? 0 : text.find('\n') + 1);
            whole += files[file].substr(files[file].find('\n') + 1);
            for (const auto& entry : fs::directory_iterator(dir.path()))
                fs::remove(entry.path());
            dir.write("qm37-history.csv", whole);
        } else {
            writeDays();
        }
        const HistoryLoad load = loadHistorySince(file, now - kDay, now);
        EXPECT_EQ(load.points.size(), dayReadings);
        EXPECT_EQ(load.unreadable, 0u);
        ASSERT_FALSE(load.points.empty());
        EXPECT_GE(load.points.front().msecs, now - kDay);
        EXPECT_LT(load.points.front().msecs, now - kDay + 10 * kSecond);
        EXPECT_EQ(load.points.back().msecs, now - now % (10 * kSecond));
        EXPECT_GT(load.bytesRead, dayBytes);
        EXPECT_LE(load.bytesRead, dayBytes + 64 * 1024);
        EXPECT_EQ(load.files.size(), oneFile ? 1u : 2u);
        EXPECT_EQ(load.files.front(), file);
    }
}

TEST_F(HistoryYearTest, SkipsAndCountsLinesThatCannotBeReadAndRewritesNothing)
{
    files[file] += "2026-12-15T14:59:00.000+01:00,garbage edited by hand\n";
    files[file] += line(reading(now)).substr(0, 30); // cut short by a power cut
    writeDays();
    const std::string before = dir.read("qm37-history.csv");
    const HistoryLoad load = loadHistorySince(file, now - kDay, now);
    EXPECT_EQ(load.unreadable, 2u);
    EXPECT_EQ(load.points.size(), dayReadings);
    EXPECT_EQ(dir.read("qm37-history.csv"), before);
}

TEST(HistoryFilesTest, ALoadKeepsTheReadingsBeforeAClockSetBack)
{
    test::TempDir dir;
    const std::string file = (dir.path() / "h.csv").string();
    const std::int64_t t0 = 1'765'800'000'000;
    std::string text = historyCsvHeader() + "\n";
    // An hour of readings, the clock set back 10 minutes, 20 minutes more.
    for (std::int64_t t = 0; t < 3600; t += 60)
        text += line(reading(t0 + t * kSecond, 70));
    for (std::int64_t t = 3000; t < 4200; t += 60)
        text += line(reading(t0 + t * kSecond, 80));
    dir.write("h.csv", text);
    const HistoryLoad load = loadHistorySince(file, t0 - kDay, t0 + 4200 * kSecond);
    // The readings up to the new time (the one at it too) stay.
    ASSERT_EQ(load.points.size(), 51u + 20u);
    EXPECT_EQ(load.points[50].msecs, t0 + 3000 * kSecond);
    EXPECT_EQ(load.points[50].sensor1, 70);
    EXPECT_EQ(load.points[51].msecs, t0 + 3000 * kSecond);
    EXPECT_EQ(load.points[51].sensor1, 80);

    // Readings stamped after now (the clock set back since they were
    // written) are left out.
    EXPECT_EQ(loadHistorySince(file, t0 - kDay, t0 + 1800 * kSecond).points.size(), 31u);
}

} // namespace
} // namespace qm37
