// SPDX-License-Identifier: GPL-3.0-or-later
// A build without the history chart (the Windows build, which has no Qt
// Charts): Ctrl+H and the double click tell so in the error box, open
// nothing, and leave the window and the thermostat as they were.
#include "tests/app/FormFixture.h"

#include <QTest>

namespace qm37::test
{
namespace
{

using HistoryAbsentTest = FormTest;

TEST_F(HistoryAbsentTest, CtrlHAndTheDoubleClickSayTheChartIsNotInThisBuild)
{
    startedForm();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QRect before = label("laTS1txt")->geometry();
    const int windows = QApplication::topLevelWidgets().size();

    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    QTest::mouseDClick(label("laTS2"), Qt::LeftButton);

    const QString told = "The temperature history chart is not part of this build of QM37.";
    ASSERT_EQ(errors.texts.size(), 2u);
    for (const QString& text : errors.texts)
        EXPECT_TRUE(text.contains(told)) << text.toStdString();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no window opened";
    EXPECT_EQ(label("laTS1txt")->geometry(), before);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(datagrams().empty()) << "nothing sent for it";
}

} // namespace
} // namespace qm37::test
