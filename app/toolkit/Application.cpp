// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Application.h"

#include "core/platform/ExceptionText.h"

#include <QMessageBox>
#include <cstdio>
#include <stdexcept>

namespace qm37
{

Application::Application(int& argc, char** argv) : QApplication(argc, argv), m_title("QM37")
{
    setApplicationName("QM37");
}

Application* Application::instance()
{
    // Null when there is no application object or only a plain QCoreApplication, as in headless
    // mode; the free showError() then writes to standard error.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::setTitle(const QString& title)
{
    m_title = title;
    setApplicationDisplayName(title);
}

void Application::showError(const QString& message)
{
    QString text = message;
    // "Disk full" becomes "Disk full."; a message already ending in a full stop stays as it is.
    if (!text.endsWith('.'))
        text += '.';
    if (m_errorBox) {
        std::fprintf(stderr, "QM37: %s (not shown: an error box is already open)\n",
                     qPrintable(text));
        return;
    }
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok);
    // Set before exec(), whose nested event loop keeps timers and handlers running: an error
    // raised there must find this box open. The QPointer clears itself when the box is destroyed
    // on return.
    m_errorBox = &box;
    emit errorBoxShowing(text);
    box.exec();
}

void showError(const QString& message)
{
    if (Application* app = Application::instance())
        app->showError(message);
    else
        std::fprintf(stderr, "QM37: %s\n", qPrintable(message));
}

bool guard(const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (...) {
        showError(QString::fromStdString(exceptionText(std::current_exception())));
        return false;
    }
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The exception is still current only inside this catch block, so its text is taken here.
        showError(QString::fromStdString(exceptionText(std::current_exception())));
        return false;
    }
}

} // namespace qm37
