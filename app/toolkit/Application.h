// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, main form, message loop, and the error box.
//
// Every error the window shows reaches the user one way, showError(): the
// thermostat's errorOccurred, and every event handler of the window, which
// runs through guard(): an exception that leaves a handler is caught there,
// before it could reach Qt's event loop. The error box shows the message
// with a full stop appended, under the application's title, with an error
// icon and an OK button. The program then goes on. notify() catches
// anything that slips past as a last resort.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>

namespace qm37
{

class Application : public QApplication
{
    Q_OBJECT
  public:
    Application(int& argc, char** argv);

    static Application* instance();

    // The title shown on the error box (and, on Windows, the task bar).
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // Shows the error box for the message. While a box is open a further
    // error shows no second box: it is written to standard error instead, so
    // a repeating timer cannot pile boxes up and lock the window.
    void showError(const QString& message);

    // The error box now open, if any (tests read and close it).
    QMessageBox* errorBox() const { return m_errorBox; }

    bool notify(QObject* receiver, QEvent* event) override;

  signals:
    // Emitted with the box's text just before the box is shown.
    void errorBoxShowing(const QString& text);

  private:
    QString m_title;
    QPointer<QMessageBox> m_errorBox;
};

// The error for the user, in the application's error box; without an
// application object (a test, a benchmark) on standard error as
// "QM37: " and the message.
void showError(const QString& message);

// Runs fn; an exception leaving it goes to showError. Returns true when fn
// ran to its end.
bool guard(const std::function<void()>& fn);

} // namespace qm37
