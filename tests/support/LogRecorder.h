// SPDX-License-Identifier: GPL-3.0-or-later
// Every line a text panel was given, across clears: each reading cycle
// empties the activity log first, so a test that looks at the panel
// afterwards would see only the last cycle. Lines are caught as the panel
// changes.
#pragma once

#include "app/toolkit/Memo.h"
#include "tests/support/HangGuard.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <string>

namespace qm37::test
{

class LogRecorder
{
  public:
    void attach(Memo* memo)
    {
        m_memo = memo;
        QObject::connect(memo, &Memo::textChanged, [this] { collect(); });
        collect();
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
    void collect()
    {
        const int count = m_memo->lineCount();
        if (count < m_seen)
            m_seen = 0;
        for (; m_seen < count; ++m_seen)
            m_lines << m_memo->line(m_seen);
    }

    Memo* m_memo = nullptr;
    int m_seen = 0;
    QStringList m_lines;
};

} // namespace qm37::test
