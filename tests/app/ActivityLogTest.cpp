#include "tests/app/FormFixture.h"

#include <QScrollBar>
#include <QTextBlock>

namespace qm37::test
{
namespace
{

using ActivityLogTest = FormTest;

void fillLog(Memo& memo, int lines)
{
    memo.clearLines();
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("old %1\n").arg(i);
    memo.setPlainText(text); // as if typed by the user
}

TEST_F(ActivityLogTest, HoldsAtMostTwoHundredAndOneLinesTheNewestLast)
{
    startedForm();
    struct Case {
        int before;
        int after;
        QString first;
    } cases[] = {
        {0, 1, "new"},
        {200, 201, "old 0"},
        {201, 201, "old 1"},
        {300, 201, "old 100"}, // typed lines are cut to 200 before the add
    };
    for (const Case& c : cases) {
        fillLog(*form->DisplayMemo, c.before);
        form->LogLine("new");
        EXPECT_EQ(form->DisplayMemo->lineCount(), c.after) << c.before;
        EXPECT_EQ(form->DisplayMemo->line(0), c.first) << c.before;
        EXPECT_EQ(form->DisplayMemo->line(c.after - 1), "new") << c.before;
    }
}

TEST_F(ActivityLogTest, AnEmptyLineCountsTowardsTheBound)
{
    startedForm();
    form->DisplayMemo->clearLines();
    form->LogLine("");
    EXPECT_EQ(form->DisplayMemo->lineCount(), 1);
    fillLog(*form->DisplayMemo, 201);
    form->LogLine("");
    EXPECT_EQ(form->DisplayMemo->lineCount(), 201);
    EXPECT_EQ(form->DisplayMemo->line(200), "");
}

TEST_F(ActivityLogTest, KeepsThePanelsAsTheUserChose)
{
    startedForm();
    form->show();
    form->buHideMemosClick(nullptr);
    form->LogLine("while hidden");
    EXPECT_FALSE(form->DisplayMemo->isVisible());
    EXPECT_FALSE(form->DocumentMemo->isVisible());
    EXPECT_EQ(form->DisplayMemo->line(form->DisplayMemo->lineCount() - 1), "while hidden");

    form->buShowMemosClick(nullptr);
    form->LogLine("shown");
    EXPECT_TRUE(form->DisplayMemo->isVisible());
    EXPECT_TRUE(form->DocumentMemo->isVisible());
}

TEST_F(ActivityLogTest, TheNewestLineIsScrolledIntoView)
{
    startedForm();
    form->show();
    for (int i = 0; i < 150; ++i)
        form->LogLine(QStringLiteral("line %1").arg(i));
    Memo* log = form->DisplayMemo;
    log->verticalScrollBar()->setValue(0); // the user scrolls to the top
    ASSERT_FALSE(log->viewport()->rect().contains(log->cursorRect()));
    form->LogLine("newest");
    EXPECT_EQ(log->textCursor().block().text(), "newest");
    EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect()));
}

} // namespace
} // namespace qm37::test
