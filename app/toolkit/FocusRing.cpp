// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/FocusRing.h"

#include <QApplication>
#include <QFocusFrame>
#include <QWidget>

namespace qm37
{

// Keeps one focus frame on the window's focused control: focusChanged reaches follow(), which
// moves the frame there or hides it.
FocusRing::FocusRing(QWidget* window)
    : QObject(window), m_window(window), m_frame(new QFocusFrame(window))
{
    m_frame->setObjectName(QStringLiteral("FocusRing"));
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* focused) { follow(focused); });
}

void FocusRing::follow(QWidget* focused)
{
    // QFocusFrame reparents itself beside the control it tracks, so it can be destroyed with that
    // control's container.
    if (!m_frame)
        return;
    const bool ours = focused && focused != m_window && focused->window() == m_window;
    m_frame->setWidget(ours ? focused : nullptr);
}

} // namespace qm37
