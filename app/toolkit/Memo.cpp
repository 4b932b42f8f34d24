// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Memo.h"

#include "core/platform/TextLines.h"

#include <QIODevice>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qm37
{

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The panel keeps no undo history: a log that grows without end would
    // otherwise keep every trimmed line in memory.
    setUndoRedoEnabled(false);
    // Tab moves on to the next control, as in the toolkit's text panels;
    // the panel still takes everything else typed into it.
    setTabChangesFocus(true);
}

int Memo::lineCount() const
{
    const QTextDocument* doc = document();
    int blocks = doc->blockCount();
    if (doc->lastBlock().length() <= 1) // the empty block after a final break
        --blocks;
    return blocks;
}

QString Memo::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return QString();
    return document()->findBlockByNumber(index).text();
}

void Memo::addLine(const QString& text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A last line typed without a break gets one first.
    if (document()->lastBlock().length() > 1)
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(text);
    const int afterText = cursor.position();
    cursor.insertText(QStringLiteral("\n"));
    cursor.setPosition(afterText);
    setTextCursor(cursor);
}

void Memo::addLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (document()->lastBlock().length() > 1)
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(lines.join(u'\n'));
    const int afterText = cursor.position();
    cursor.insertText(QStringLiteral("\n"));
    cursor.endEditBlock();
    cursor.setPosition(afterText);
    setTextCursor(cursor);
}

void Memo::deleteFirstLines(int count)
{
    const int lines = lineCount();
    if (count <= 0)
        return;
    if (count >= lines) {
        clear();
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(document()->findBlockByNumber(count).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void Memo::deleteLine(int index)
{
    if (index < 0 || index >= lineCount())
        return;
    QTextBlock block = document()->findBlockByNumber(index);
    QTextCursor cursor(block);
    QTextBlock next = block.next();
    if (next.isValid()) {
        cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
    } else {
        // The last line has no break after it: remove the break before it.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        if (block.previous().isValid()) {
            cursor.setPosition(block.position() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
    }
    cursor.removeSelectedText();
}

void Memo::clearLines()
{
    clear();
}

void Memo::beginUpdate()
{
    if (m_updateDepth++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void Memo::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

void Memo::scrollCaret()
{
    ensureCursorVisible();
}

void Memo::loadFromBytes(std::string_view bytes)
{
    const std::string text = normalizeLoadedText(bytes);
    setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void Memo::loadFromStream(QIODevice& stream)
{
    const QByteArray bytes = stream.readAll();
    loadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void Memo::setLines(const QStringList& lines)
{
    if (lines.isEmpty()) {
        clear();
        return;
    }
    setPlainText(lines.join(u'\n') + u'\n');
}

} // namespace qm37
