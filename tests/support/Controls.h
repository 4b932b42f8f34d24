// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls as a test finds them: by their object names, as a
// user finds them by their places, never through the form's own fields.
#pragma once

#include "app/toolkit/Memo.h"
#include "app/toolkit/UpDown.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace qm37::test
{

template <class T> T* control(const QObject* window, const char* name)
{
    T* found = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        throw std::runtime_error(std::string("the window has no control named ") + name);
    return found;
}

inline QPushButton* button(const QObject* window, const char* name)
{
    return control<QPushButton>(window, name);
}
inline QLabel* label(const QObject* window, const char* name)
{
    return control<QLabel>(window, name);
}
inline QLineEdit* edit(const QObject* window, const char* name)
{
    return control<QLineEdit>(window, name);
}
inline Memo* memo(const QObject* window, const char* name)
{
    return control<Memo>(window, name);
}
inline UpDown* spinner(const QObject* window)
{
    return control<UpDown>(window, "UpDown1");
}
inline QTimer* timer(const QObject* window)
{
    return control<QTimer>(window, "Timer1");
}

} // namespace qm37::test
