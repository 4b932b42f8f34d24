// SPDX-License-Identifier: GPL-3.0-or-later
// A vertical spinner without an edit box of its own: two arrow buttons that
// move a position between a minimum and a maximum, step 1, no wrap-around.
//
// Every click on an arrow (and every auto-repeat step while an arrow is held)
// raises changing() after the position has moved, also when the position
// stands at an end and cannot move, so the handler always sees the position
// after the click. From the keyboard, Up and Page Up step up and Down and
// Page Down step down, by one each, exactly as the arrows do. A screen
// reader finds a spin button with its value and range, and named arrows.
#pragma once

#include <QWidget>

class QToolButton;

namespace qm37
{

class UpDown : public QWidget
{
    Q_OBJECT
  public:
    explicit UpDown(QWidget* parent = nullptr);

    int position() const { return m_position; }
    // Sets the position, held within the range; raises no event.
    void setPosition(int position);
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    // What a click on an arrow does: move by one within the range, then
    // raise changing().
    void stepUp();
    void stepDown();

  signals:
    void changing();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};

} // namespace qm37
