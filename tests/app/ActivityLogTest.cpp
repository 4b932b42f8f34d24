// SPDX-License-Identifier: GPL-3.0-or-later
// The activity log: its bound, its newest line in view, and panels that
// stay as the user chose while the thermostat logs.
#include "app/ActivityLog.h"
#include "tests/app/FormFixture.h"

#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <string>

namespace qm37::test
{
namespace
{

void fillLog(Memo& memo, int lines)
{
    memo.clearLines();
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("old %1\n").arg(i);
    memo.setPlainText(text); // as if typed by the user
}

TEST(ActivityLogTest, HoldsAtMostTwoHundredAndOneLinesTheNewestLast)
{
    Memo log;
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
        fillLog(log, c.before);
        appendLogLine(log, "new");
        EXPECT_EQ(log.lineCount(), c.after) << c.before;
        EXPECT_EQ(log.line(0), c.first) << c.before;
        EXPECT_EQ(log.line(c.after - 1), "new") << c.before;
    }
}

// Lines added together end the log as they would added one at a time.
TEST(ActivityLogTest, LinesAddedTogetherFollowTheSameRule)
{
    for (const int before : {0, 150, 200, 201, 300}) {
        for (const int added : {1, 60, 250}) {
            SCOPED_TRACE(std::to_string(before) + " lines, " + std::to_string(added) + " added");
            QStringList lines;
            for (int i = 0; i < added; ++i)
                lines << QStringLiteral("new %1").arg(i);
            Memo together;
            Memo oneByOne;
            fillLog(together, before);
            fillLog(oneByOne, before);
            appendLogLines(together, lines);
            for (const QString& line : lines)
                appendLogLine(oneByOne, line);
            EXPECT_EQ(together.toPlainText(), oneByOne.toPlainText());
            EXPECT_EQ(together.lineCount(), std::min(before + added, 201));
            EXPECT_EQ(together.textCursor().block().text(), lines.last());
        }
    }
}

// A reading's lines replacing the last one's end the log as emptying it and
// adding them would; the same lines again leave the panel untouched.
TEST(ActivityLogTest, ReplacedLinesEndTheLogAsEmptyingAndAddingWould)
{
    auto numbered = [](const char* prefix, int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("%1 %2").arg(prefix).arg(i);
        return lines;
    };
    for (const int before : {0, 15, 300}) {
        for (const QStringList& lines :
             {numbered("old", before), numbered("new", 15), numbered("new", 250), QStringList()}) {
            SCOPED_TRACE(std::to_string(before) + " lines, " + std::to_string(lines.size()) +
                         " replacing them");
            Memo replaced;
            Memo refilled;
            fillLog(replaced, before);
            fillLog(refilled, before);
            replaceLogLines(replaced, lines);
            refilled.clearLines();
            appendLogLines(refilled, lines);
            EXPECT_EQ(replaced.toPlainText(), refilled.toPlainText());
            EXPECT_EQ(replaced.textCursor().position(), refilled.textCursor().position());
        }
    }
    Memo log;
    replaceLogLines(log, numbered("line", 15));
    int edits = 0;
    QObject::connect(log.document(), &QTextDocument::contentsChange, [&] { ++edits; });
    replaceLogLines(log, numbered("line", 15));
    EXPECT_EQ(edits, 0);
}

TEST(ActivityLogTest, AnEmptyLineCountsTowardsTheBound)
{
    Memo log;
    appendLogLine(log, "");
    EXPECT_EQ(log.lineCount(), 1);
    fillLog(log, 201);
    appendLogLine(log, "");
    EXPECT_EQ(log.lineCount(), 201);
    EXPECT_EQ(log.line(200), "");
}

TEST(ActivityLogTest, TheNewestLineIsScrolledIntoView)
{
    Memo log;
    log.resize(373, 153);
    log.show();
    for (int i = 0; i < 150; ++i)
        appendLogLine(log, QStringLiteral("line %1").arg(i));
    log.verticalScrollBar()->setValue(0); // the user scrolls to the top
    ASSERT_FALSE(log.viewport()->rect().contains(log.cursorRect()));
    appendLogLine(log, "newest");
    EXPECT_EQ(log.textCursor().block().text(), "newest");
    EXPECT_TRUE(log.viewport()->rect().contains(log.cursorRect()));
}

using ActivityLogWindowTest = FormTest;

// Each line the thermostat logs keeps the panels as the user last chose.
TEST_F(ActivityLogWindowTest, KeepsThePanelsAsTheUserChose)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(port) + "\n");
    startedForm();
    form->show();

    QTest::mouseClick(button("buHideMemos"), Qt::LeftButton);
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    EXPECT_FALSE(memo("DisplayMemo")->isVisible());
    EXPECT_FALSE(memo("DocumentMemo")->isVisible());
    EXPECT_EQ(logLines().last(), "ReasonPhrase = Connection refused (Error #10061)");

    QTest::mouseClick(button("buShowMemos"), Qt::LeftButton);
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    EXPECT_TRUE(memo("DisplayMemo")->isVisible());
    EXPECT_TRUE(memo("DocumentMemo")->isVisible());
}

} // namespace
} // namespace qm37::test
