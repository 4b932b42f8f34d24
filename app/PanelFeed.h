// SPDX-License-Identifier: GPL-3.0-or-later
// What the two text panels are to show, kept until it is worth drawing.
//
// A reading reports a dozen log lines and a document within a few
// milliseconds; applied one by one, each would make the panels lay out and
// draw their text again, several times per reading. The feed keeps them and
// applies them together when asked (the window asks at the end of each of
// its handlers, before each one too, so a click always finds the panels up
// to date) and on its own after a short while, so that a slow unit's lines
// still appear as they come. While nobody can see the window nothing is
// applied; what is pending is applied when it shows again, the latest state
// only.
//
// Applied means edited, not written again: a log like the last reading's and
// a document whose readings moved change only the lines that differ. A
// document too long for one step (a unit may send a megabyte of text) goes
// into its panel in parts, one per turn of the event loop, the top first, so
// the window goes on serving its events meanwhile; a newer document takes
// the place of one still going in, so the panel only ever settles on whole
// documents, the latest.
#pragma once

#include <QObject>
#include <QStringList>
#include <optional>

class QTimer;

namespace qm37
{

class Memo;

class PanelFeed : public QObject
{
    Q_OBJECT
  public:
    // The most lines and characters of a document that go into its panel in
    // one step.
    static constexpr qsizetype kStepLines = 1024;
    static constexpr qsizetype kStepChars = 64 * 1024;

    PanelFeed(Memo& log, Memo& document, QObject* parent = nullptr);

    // The log panel to be emptied (lines pending before go too).
    void clearLog();
    // A line for the log panel, under the log's rules.
    void addLogLine(const QString& line);
    // The document panel's whole content.
    void setDocument(const QStringList& lines);

    // Applies what is pending when visible is true; returns whether the log
    // panel took lines (its panels' visibility is then to be applied again).
    bool apply(bool visible);

    // Whether a long document is still going into its panel.
    bool documentLoading() const { return m_loaded < m_loading.size(); }

  signals:
    // Changes have waited a while: apply them now if the window is visible.
    void applyDue();

  private:
    void pendingChanged();
    void showDocument(const QStringList& lines);
    // The next part of a long document; the next one follows on the next
    // turn of the event loop.
    void loadStep();
    // How many of lines, from index from on, make one step.
    static qsizetype stepLength(const QStringList& lines, qsizetype from);

    Memo& m_log;
    Memo& m_document;
    bool m_clearLog = false;
    QStringList m_logLines;
    std::optional<QStringList> m_documentLines;
    QStringList m_documentShown;
    int m_documentRevision = -1;  // the panel's, after the feed last edited it
    bool m_documentTyped = false; // the user typed into it while it loaded
    QStringList m_loading;        // a long document going in part by part
    qsizetype m_loaded = 0;
    QTimer* m_late;
    QTimer* m_nextStep;
};

} // namespace qm37
