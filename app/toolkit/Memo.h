// SPDX-License-Identifier: GPL-3.0-or-later
// A multi-line text panel on QPlainTextEdit that holds its text as a list of
// lines (the line model below).
//
// Line model: the panel's text is its lines, each followed by a line break,
// as a list of strings shows them. The line count includes a last line
// without a break and omits the empty line after a final break, so an empty
// panel has no lines and adding "" gives one empty line. Both scroll bars,
// no wrapping; the user may type into it, and Tab moves on to the next
// control.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <string_view>

class QIODevice;
class QTextBlock;
class QTimer;

namespace qm37
{

class Memo : public QPlainTextEdit
{
    Q_OBJECT
  public:
    explicit Memo(QWidget* parent = nullptr);

    int lineCount() const;
    QString line(int index) const;
    void addLine(const QString& text);
    // Adds these lines at the end in one edit, as addLine would one by one.
    void addLines(const QStringList& lines);
    void deleteLine(int index);
    // Deletes the first count lines in one edit.
    void deleteFirstLines(int count);
    void clearLines();

    // Batches of updates: no redrawing while one is open, one redraw at the
    // end of the outermost.
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }

    // Scrolls until the insertion point is in view.
    void scrollCaret();

    // Replaces the lines with those of a document, in one operation: lines
    // end at CR LF, lone CR or lone LF, a final break adds no empty line, and
    // loading stops at the first NUL byte. Bytes become characters one to
    // one (Latin-1), so column counting follows bytes.
    void loadFromBytes(std::string_view bytes);
    // The same from a stream, read to its end.
    void loadFromStream(QIODevice& stream);
    // Replaces the lines with these, in one edit that touches only the
    // lines that differ: the lines the panel already begins and ends with
    // stay, so a document whose readings moved costs the panel two lines,
    // and the same lines again cost nothing. The insertion point and the
    // view go to the start, as for a new text.
    void setLines(const QStringList& lines);
    // The same edit, leaving the insertion point and the view to the caller.
    void replaceLines(const QStringList& lines);
    // The same edit when the caller knows what the panel shows, each of its
    // lines with its break: the removed lines from index at are replaced
    // with count lines of lines, from the same index, without looking at
    // the others. The panel lays out only those again, however long the
    // lines kept are; when as many lines come as go, each line is edited
    // where it differs, and mostly only those lines are drawn again. The
    // insertion point and the view go to the start.
    void setMiddleLines(qsizetype at, qsizetype removed, const QStringList& lines, qsizetype count);
    // Adds count lines of lines, from index from, at the end in one edit,
    // leaving the insertion point and the view where they are: for filling
    // the panel part by part.
    void appendLines(const QStringList& lines, qsizetype from, qsizetype count);

  private:
    // Lines longer than this keep their glyphs once laid out.
    static constexpr int kLongLineChars = 4096;

    // Whether any of count lines of lines from index from is long.
    static bool hasLongLine(const QStringList& lines, qsizetype from, qsizetype count);
    // Replaces the characters from from to to with text, in one edit.
    void replaceText(int from, int to, const QString& text);
    void editLine(const QTextBlock& block, const QString& text);

    QTimer* m_drawLater;
    bool m_longLinesComing = false; // the edit under way puts in a long line
    int m_updateDepth = 0;
};

} // namespace qm37
