// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Memo.h"

#include <QBuffer>
#include <gtest/gtest.h>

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

} // namespace
} // namespace qm37
