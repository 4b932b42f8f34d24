// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/ScreenPlace.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qm37
{

// Works out window positions on plain rectangles and applies them to widgets. keepOnScreen()
// chains the steps: outerGeometry() adds the frame to the client size, placeInside() fits the
// result to the screen, and setOuterGeometry() takes the frame off again. placeBeside() picks a
// side first and also ends in placeInside().
QRect placeInside(QRect outer, const QRect& area)
{
    // Cut before moving: once the size fits, pulling in the right or bottom edge cannot push the
    // opposite edge out.
    outer.setWidth(std::min(outer.width(), area.width()));
    outer.setHeight(std::min(outer.height(), area.height()));
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    return outer;
}

QRect placeBeside(const QSize& size, const QRect& other, const QRect& area, int gap)
{
    // QRect::right() is the last pixel inside, hence the + 1: beside a window spanning 100 to 299,
    // a gap of 8 starts this one at 308.
    QRect place(QPoint(other.right() + 1 + gap, other.top()), size);
    if (place.right() > area.right()) {
        place.moveRight(other.left() - 1 - gap);
        if (place.left() < area.left())
            place.moveTopLeft(other.topLeft());
    }
    return placeInside(place, area);
}

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    if (frame != inner)
        return {inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom()};
    // A title bar and thin borders: the main window's 584 x 417 inside its
    // 592 x 444.
    return {4, 23, 4, 4};
}

QRect outerGeometry(const QWidget* window)
{
    return QRect(window->pos(), window->size().grownBy(frameMargins(window)));
}

void setOuterGeometry(QWidget* window, const QRect& outer)
{
    // resize() takes the size without the frame, while move() places the frame's corner.
    window->resize(outer.size().shrunkBy(frameMargins(window)));
    window->move(outer.topLeft());
}

void keepOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen())
        setOuterGeometry(window, placeInside(outerGeometry(window), screen->availableGeometry()));
}

} // namespace qm37
