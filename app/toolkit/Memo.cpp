// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Memo.h"

#include "app/toolkit/CommonEnds.h"
#include "core/platform/TextLines.h"

#include <QFont>
#include <QIODevice>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace qm37
{

bool Memo::hasLongLine(const QStringList& lines, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (lines[i].size() >= kLongLineChars)
            return true;
    }
    return false;
}

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent), m_drawLater(new QTimer(this))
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
    // Latin text drawn without kerning or ligatures lays out in half the
    // time; scripts that need shaping still get it.
    QFont plain;
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    // A long line (a unit may send a megabyte on one line) keeps its glyphs
    // once laid out: without them every paint would shape its whole length
    // again. An edit that lays one out is drawn in an event of its own, so
    // that the events that came meanwhile are served between the two. The
    // edit reaches the layout after this.
    m_drawLater->setSingleShot(true);
    m_drawLater->setInterval(0);
    connect(m_drawLater, &QTimer::timeout, this, &Memo::endUpdate);
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        // Lines between the first and the last the edit touched are all new
        // text: they are looked at only when the lines put in hold a long one.
        QTextDocument* doc = document();
        const QTextBlock first = doc->findBlock(from);
        const QTextBlock end = doc->findBlock(from + added);
        bool longLine = false;
        const auto keepGlyphs = [&](const QTextBlock& block) {
            if (block.length() > kLongLineChars) {
                block.layout()->setCacheEnabled(true);
                longLine = true;
            }
        };
        keepGlyphs(first);
        if (m_longLinesComing) {
            for (QTextBlock block = first.next(); block.isValid() && block != end;
                 block = block.next())
                keepGlyphs(block);
        }
        if (end != first)
            keepGlyphs(end);
        if (longLine && !m_drawLater->isActive()) {
            beginUpdate();
            m_drawLater->start();
        }
    });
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
    m_longLinesComing = text.size() > std::size_t(kLongLineChars);
    setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    m_longLinesComing = false;
}

void Memo::loadFromStream(QIODevice& stream)
{
    const QByteArray bytes = stream.readAll();
    loadFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void Memo::setLines(const QStringList& lines)
{
    replaceLines(lines);
    setTextCursor(QTextCursor(document()));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void Memo::replaceLines(const QStringList& lines)
{
    QTextDocument* doc = document();
    const qsizetype wanted = lines.size();
    const int shown = lineCount();
    // Lines kept at the start: the same text, and a break after it, as every
    // line of the new text has.
    qsizetype head = 0;
    QTextBlock block = doc->firstBlock();
    while (head < wanted && head < shown && block.next().isValid() && block.text() == lines[head]) {
        block = block.next();
        ++head;
    }
    // Lines kept at the end, when the panel's text ends with a break as the
    // new text does (a line typed without one is replaced).
    qsizetype tail = 0;
    if (shown > 0 && doc->lastBlock().length() <= 1) {
        QTextBlock last = doc->lastBlock().previous();
        while (tail < wanted - head && tail < shown - head &&
               last.text() == lines[wanted - 1 - tail]) {
            last = last.previous();
            ++tail;
        }
    }
    const int from = head == 0 ? 0 : doc->findBlockByNumber(int(head)).position();
    const int to = tail == 0 ? doc->characterCount() - 1
                             : doc->findBlockByNumber(int(shown - tail)).position();
    QString middle;
    if (wanted - head - tail > 0)
        middle = QStringList(lines.mid(head, wanted - head - tail)).join(u'\n') + u'\n';
    // Removing many lines one by one costs far more than emptying the panel
    // and writing what stays again.
    constexpr int kMostLinesRemoved = 4096;
    if (shown - head - tail > kMostLinesRemoved) {
        clear();
        if (!lines.isEmpty())
            appendLines(lines, 0, wanted);
    } else if (from != to || !middle.isEmpty()) {
        m_longLinesComing = hasLongLine(lines, head, wanted - head - tail);
        replaceText(from, to, middle);
        m_longLinesComing = false;
    }
}

void Memo::replaceText(int from, int to, const QString& text)
{
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
}

void Memo::setMiddleLines(qsizetype at, qsizetype removed, const QStringList& lines,
                          qsizetype count)
{
    QTextDocument* doc = document();
    if (count == removed) {
        // Line for line: each changed line is edited where it differs,
        // within its own line, which the panel then draws again alone.
        QTextBlock block = doc->findBlockByNumber(int(at));
        for (qsizetype i = at; i < at + count; ++i, block = block.next())
            editLine(block, lines[i]);
    } else {
        // Every line has its break: the empty block after the last one
        // starts where the lines end.
        m_longLinesComing = hasLongLine(lines, at, count);
        replaceText(doc->findBlockByNumber(int(at)).position(),
                    doc->findBlockByNumber(int(at + removed)).position(),
                    count > 0 ? QStringList(lines.mid(at, count)).join(u'\n') + u'\n' : QString());
        m_longLinesComing = false;
    }
    setTextCursor(QTextCursor(doc));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void Memo::editLine(const QTextBlock& block, const QString& text)
{
    const QString old = block.text();
    if (old == text)
        return;
    const auto [head, tail] = commonEnds(old, text);
    QTextCursor cursor(document());
    cursor.setPosition(block.position() + int(head));
    cursor.setPosition(block.position() + int(old.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(head, text.size() - head - tail));
}

void Memo::appendLines(const QStringList& lines, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (document()->lastBlock().length() > 1)
        cursor.insertText(QStringLiteral("\n"));
    m_longLinesComing = hasLongLine(lines, from, count);
    cursor.insertText(QStringList(lines.mid(from, count)).join(u'\n') + u'\n');
    cursor.endEditBlock();
    m_longLinesComing = false;
}

} // namespace qm37
