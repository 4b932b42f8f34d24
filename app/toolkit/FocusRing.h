// SPDX-License-Identifier: GPL-3.0-or-later
// A ring round whichever control of one window has the keyboard focus.
//
// The styles show focus each their own way, some by no more than a border a
// pixel wide changing colour, and some not at all on a spinner or a text
// panel. This ring is the same on every control and in every style: a frame
// two pixels wide in the window's text colour just outside the control, so
// it covers nothing of it and moves nothing in the window's layout. It is
// shown while the window is active.
#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

namespace qm37
{

class FocusRing : public QObject
{
    Q_OBJECT
  public:
    explicit FocusRing(QWidget* window);

  private:
    void follow(QWidget* focused);

    QWidget* m_window;
    QPointer<QFocusFrame> m_frame;
};

} // namespace qm37
