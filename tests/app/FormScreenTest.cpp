// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on a screen too small for them at their own places: 1280 x
// 1024 pixels at a scale factor of 2, which the program sees as 640 x 512
// (this program's test environment sets both).
#include "app/HistoryWindow.h"
#include "tests/app/FormFixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

namespace qm37::test
{
namespace
{

using FormScreenTest = FormTest;

TEST_F(FormScreenTest, BothWindowsOpenInsideTheScreensAvailableArea)
{
    makeForm();
    form->show();
    const QRect area = form->screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(640, 512)) << "the screen the environment sets";
    EXPECT_TRUE(area.contains(form->frameGeometry()));
    EXPECT_EQ(form->size(), QSize(584, 417)) << "the whole layout still fits";

    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    const auto* chart = form->findChild<HistoryWindow*>();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_TRUE(area.contains(chart->frameGeometry()));
}

} // namespace
} // namespace qm37::test
