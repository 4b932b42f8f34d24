// SPDX-License-Identifier: GPL-3.0-or-later
// Error boxes and whole-program runs, for tests that drive QM37's window.
#pragma once

#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "tests/support/Controls.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

namespace qm37::test
{

// Keeps the text of each error box, and closes the box as soon as it shows
// unless told to leave it open.
class ErrorBoxRecorder
{
  public:
    ErrorBoxRecorder()
    {
        m_connection = QObject::connect(
            Application::instance(), &Application::errorBoxShowing, [this](const QString& text) {
                texts.push_back(text);
                if (!closeAtOnce)
                    return;
                QTimer::singleShot(0, [] {
                    if (QMessageBox* box = Application::instance()->errorBox())
                        box->accept();
                });
            });
    }
    ~ErrorBoxRecorder() { QObject::disconnect(m_connection); }
    ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
    ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;

    std::vector<QString> texts;
    // False leaves boxes open for the test to close.
    bool closeAtOnce = true;

  private:
    QMetaObject::Connection m_connection;
};

// Runs the whole program as main() does. script runs once the window is
// up, then Quit is clicked. Returns the texts of the error boxes shown, each
// closed as soon as it showed.
inline std::vector<QString> runProgramWith(const std::function<void()>& script)
{
    ErrorBoxRecorder errors;
    QTimer::singleShot(0, [&] {
        script();
        QTest::mouseClick(button(QM37f1, "buQuit"), Qt::LeftButton);
    });
    runProgram();
    return errors.texts;
}

} // namespace qm37::test
