// SPDX-License-Identifier: GPL-3.0-or-later
// Every line a text panel was given, across clears and rewrites: each
// reading cycle replaces the activity log's lines with its own, editing only
// those that differ, so a test that looks at the panel afterwards would see
// only the last cycle. Lines are caught as each edit writes them: a line an
// edit wrote (whole, or part of its text) is taken as it stands after it;
// lines an edit only removed or kept are not taken again. A cycle that logs
// exactly what the last one logged changes nothing, and so adds nothing.
#pragma once

#include "app/toolkit/Memo.h"
#include "tests/support/HangGuard.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <string>

namespace qm37::test
{

class LogRecorder
{
  public:
    void attach(Memo* memo)
    {
        m_memo = memo;
        QObject::connect(memo->document(), &QTextDocument::contentsChange,
                         [this](int from, int, int added) { collect(from, added); });
        collect(0, memo->document()->characterCount() - 1);
    }

    // How many lines from line number from on hold text.
    int countHolding(const QString& text, int from = 0) const
    {
        int count = 0;
        for (int i = from; i < m_lines.size(); ++i)
            count += m_lines[i].contains(text) ? 1 : 0;
        return count;
    }
    // Waits until a line from line number from on holds text; millis only
    // guards against a hang.
    bool waitFor(const QString& text, int from = 0, int millis = kHangGuardMs) const
    {
        return waitForCount(text, 1, from, millis);
    }
    // Waits until count lines from line number from on hold text.
    bool waitForCount(const QString& text, int count, int from = 0, int millis = kHangGuardMs) const
    {
        return QTest::qWaitFor([&] { return countHolding(text, from) >= count; }, millis);
    }
    int size() const { return int(m_lines.size()); }
    const QStringList& lines() const { return m_lines; }
    std::string dump() const { return m_lines.join('\n').toStdString(); }

  private:
    // The lines the edit that added added characters at from wrote: those
    // it began (from their start on) and those whose text it added to; a
    // line it only ended with a break is not written again.
    void collect(int from, int added)
    {
        if (added <= 0)
            return;
        const int end = from + added;
        for (QTextBlock block = m_memo->document()->findBlock(from);
             block.isValid() && block.position() < end; block = block.next()) {
            const int textEnd = block.position() + block.length() - 1;
            if (block.position() >= from || textEnd > from)
                m_lines << block.text();
        }
    }

    Memo* m_memo = nullptr;
    QStringList m_lines;
};

} // namespace qm37::test
