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

  signals:
    // Changes have waited a while: apply them now if the window is visible.
    void applyDue();

  private:
    void pendingChanged();

    Memo& m_log;
    Memo& m_document;
    bool m_clearLog = false;
    QStringList m_logLines;
    std::optional<QStringList> m_documentLines;
    QStringList m_documentShown;
    int m_documentRevision = -1; // the panel's, when it was last set
    QTimer* m_late;
};

} // namespace qm37
