// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window opens, so that all of it is on its screen: a window laid
// out in pixels at a fixed place, or opened beside another, can end past a
// small screen's edge, or past a large one's at a scale factor of 2.
//
// Rectangles here are a window's outer ones, its frame included, in the
// screen's own (device-independent) pixels, as QScreen::availableGeometry()
// gives the area free of panels and task bars.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace qm37
{

// The rectangle moved as little as puts it inside the area; one larger than
// the area is cut to it, from the area's top left, so that the title bar and
// the close box stay within reach.
QRect placeInside(QRect outer, const QRect& area);

// A window of the size beside another: on its right where it fits in the
// area, else on its left, else over it from its top left; inside the area in
// every case.
QRect placeBeside(const QSize& size, const QRect& other, const QRect& area, int gap = 8);

// A top-level window's frame: what the window system says once it has
// framed the window, an ordinary sizeable frame until then.
QMargins frameMargins(const QWidget* window);

// A top-level window's outer rectangle, and the window moved and sized to
// one.
QRect outerGeometry(const QWidget* window);
void setOuterGeometry(QWidget* window, const QRect& outer);

// The window moved (and if need be cut) inside its screen's available area.
void keepOnScreen(QWidget* window);

} // namespace qm37
