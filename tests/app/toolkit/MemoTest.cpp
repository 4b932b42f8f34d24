// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Memo.h"

#include <QBuffer>
#include <QScrollBar>
#include <QTextDocument>
#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace qm37
{
namespace
{

QStringList linesOf(const Memo& memo)
{
    QStringList lines;
    for (int i = 0; i < memo.lineCount(); ++i)
        lines << memo.line(i);
    return lines;
}

TEST(MemoTest, CountsLinesAsAListOfStringsWould)
{
    Memo memo;
    EXPECT_EQ(memo.lineCount(), 0);
    memo.addLine("");
    EXPECT_EQ(memo.lineCount(), 1);
    memo.setPlainText("typed\nwithout break");
    EXPECT_EQ(memo.lineCount(), 2);
    memo.addLine("added");
    EXPECT_EQ(linesOf(memo), (QStringList{"typed", "without break", "added"}));
    memo.setPlainText("ends with break\n");
    EXPECT_EQ(memo.lineCount(), 1);
}

TEST(MemoTest, DeletesLinesByIndexIncludingALastLineWithoutBreak)
{
    Memo memo;
    memo.setPlainText("a\nb\nc");
    memo.deleteLine(2);
    EXPECT_EQ(linesOf(memo), (QStringList{"a", "b"}));
    memo.deleteLine(0);
    EXPECT_EQ(linesOf(memo), (QStringList{"b"}));
    memo.deleteLine(5); // out of range: nothing happens
    EXPECT_EQ(linesOf(memo), (QStringList{"b"}));
}

TEST(MemoTest, LoadsADocumentByTheLineRulesOneByteOneCharacter)
{
    Memo memo;
    memo.addLine("replaced");
    const std::string bytes = std::string("l0\r\nl1\rl2\n\rl4 \xE9t\xE9\n") + '\0' + "after NUL";
    QBuffer stream;
    stream.setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    stream.open(QIODevice::ReadOnly);
    memo.loadFromStream(stream);
    EXPECT_EQ(linesOf(memo),
              (QStringList{"l0", "l1", "l2", "", QString::fromLatin1("l4 \xE9t\xE9")}));
    EXPECT_EQ(memo.line(4).size(), 6);
}

// The lines end as a new text would leave them, and the one edit spans only
// the lines that differ: a document whose readings moved costs two lines,
// the same lines again cost nothing.
TEST(MemoTest, SetLinesEditsOnlyTheLinesThatDiffer)
{
    struct Case {
        const char* name;
        QString before; // the panel's text, as typed
        QStringList lines;
        // The edit's span in the text before, and the characters it adds;
        // none when nothing may change.
        std::optional<std::array<int, 3>> edit;
    } cases[] = {
        {"the same lines", "a\nb\nc\n", {"a", "b", "c"}, std::nullopt},
        {"a middle line", "a\nb\nc\n", {"a", "B2", "c"}, {{2, 2, 3}}},
        {"the first and last", "a\nb\nc\n", {"A", "b", "C"}, {{0, 6, 6}}},
        {"lines added at the end", "a\nb\n", {"a", "b", "c", "d"}, {{4, 0, 4}}},
        {"lines taken from the middle", "a\nb\nc\nd\n", {"a", "d"}, {{2, 4, 0}}},
        {"all lines taken", "a\nb\n", {}, {{0, 4, 0}}},
        {"into an empty panel", "", {"a", "b"}, {{0, 0, 4}}},
        {"a last line typed without a break", "a\nb", {"a", "b"}, {{2, 1, 2}}},
        {"a line typed into the middle", "a\nx\nb\n", {"a", "b"}, {{2, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memo memo;
        memo.setPlainText(c.before);
        std::optional<std::array<int, 3>> edit;
        QObject::connect(memo.document(), &QTextDocument::contentsChange,
                         [&](int from, int removed, int added) {
                             EXPECT_FALSE(edit) << "a second edit";
                             edit = {from, removed, added};
                         });
        memo.setLines(c.lines);
        EXPECT_EQ(linesOf(memo), c.lines);
        EXPECT_EQ(memo.toPlainText(), c.lines.isEmpty() ? "" : c.lines.join('\n') + '\n');
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(memo.textCursor().position(), 0);
    }
}

// Like a new text, the lines set show from the top left, wherever the user
// had scrolled; lines appended part by part leave the view alone.
TEST(MemoTest, SetLinesShowsTheTopAndAppendedLinesLeaveTheView)
{
    Memo memo;
    memo.resize(200, 100);
    memo.show();
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1 ").arg(i) + QString(100, u'x');
    memo.setLines(lines);
    memo.verticalScrollBar()->setValue(40);
    memo.horizontalScrollBar()->setValue(50);
    lines[1] = "changed";
    memo.setLines(lines);
    EXPECT_EQ(memo.verticalScrollBar()->value(), 0);
    EXPECT_EQ(memo.horizontalScrollBar()->value(), 0);

    memo.verticalScrollBar()->setValue(40);
    memo.appendLines(lines, 10, 20);
    EXPECT_EQ(memo.lineCount(), 120);
    EXPECT_EQ(memo.line(100), lines[10]);
    EXPECT_EQ(memo.line(119), lines[29]);
    EXPECT_EQ(memo.verticalScrollBar()->value(), 40);
    EXPECT_EQ(memo.textCursor().position(), 0);
}

} // namespace
} // namespace qm37
