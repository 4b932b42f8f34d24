// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/ScreenPlace.h"

#include <QRect>
#include <gtest/gtest.h>
#include <ostream>

// Checks with two tables of cases where placeInside and placeBeside put a window within a screen
// area. PrintTo sits in Qt's namespace, if one is configured, so that GoogleTest finds it by
// argument-dependent lookup and prints a failed QRect as position and size.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace qm37
{
namespace
{

// The main window at its own place, with its frame: 592 x 444 at 67, 97.
const QRect kMain(67, 97, 592, 444);
const QSize kChart(764, 467);

TEST(ScreenPlaceTest, AWindowMovesInAsFarAsItMustAndIsCutOnlyWhereLarger)
{
    // With the 640 x 512 area, the right edge 67 + 592 = 659 is past 640, so x becomes 640 - 592 =
    // 48, and likewise y becomes 512 - 444 = 68.
    struct Case {
        const char* what;
        QRect area;
        QRect placed;
    } cases[] = {
        {"room enough", {0, 0, 1920, 1050}, kMain},
        {"1280 x 1024 at a scale factor of 2", {0, 0, 640, 512}, {48, 68, 592, 444}},
        {"a panel along the top", {0, 120, 1024, 700}, {67, 120, 592, 444}},
        {"a second screen on the right", {1920, 0, 1280, 1024}, {1920, 97, 592, 444}},
        {"smaller than the window", {0, 0, 400, 400}, {0, 0, 400, 400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeInside(kMain, c.area), c.placed) << c.what;
}

TEST(ScreenPlaceTest, AWindowOpensBesideAnotherWhereThereIsRoomElseOverIt)
{
    // A gap of 8 separates the windows: 67 + 592 + 8 = 667 on the right, 1100 - 8 - 764 = 328 on
    // the left.
    struct Case {
        const char* what;
        QRect other;
        QRect area;
        QRect placed;
    } cases[] = {
        {"room on the right", kMain, {0, 0, 1920, 1050}, {667, 97, 764, 467}},
        {"room on the left only", {1100, 97, 592, 444}, {0, 0, 1920, 1050}, {328, 97, 764, 467}},
        {"no room on either side", kMain, {0, 0, 1280, 1024}, {67, 97, 764, 467}},
        {"over it and in from the bottom",
         {67, 600, 592, 444},
         {0, 0, 1280, 1024},
         {67, 557, 764, 467}},
        {"a scale factor of 2: cut to the area",
         {48, 68, 592, 444},
         {0, 0, 640, 512},
         {0, 45, 640, 467}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeBeside(kChart, c.other, c.area), c.placed) << c.what;
}

} // namespace
} // namespace qm37
