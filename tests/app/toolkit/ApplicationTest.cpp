// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolkit/Application.h"
#include "tests/support/HangGuard.h"

#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace qm37
{
namespace
{

// Throws errors through guard() and from a Qt slot, and checks the message box that reports them.
// guard() does not return while its box is open, so the first two tests queue a zero timer
// beforehand, whose callback reaches the box from inside the box's own event handling. The tests
// share one Application instance, so slots connected to it are disconnected before the locals they
// capture go out of scope.
TEST(ApplicationTest, ShowsTheMessageWithAFullStopUnderTheTitleAndGoesOn)
{
    Application* app = Application::instance();
    app->setTitle("QM37");
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = app->errorBox();
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    bool ranToEnd = guard([] { throw std::runtime_error("Floating point overflow"); });
    EXPECT_FALSE(ranToEnd);
    EXPECT_EQ(text, "Floating point overflow.");
    EXPECT_EQ(title, "QM37");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(app->errorBox(), nullptr);
    EXPECT_TRUE(guard([] {}));
}

TEST(ApplicationTest, AnErrorWhileABoxIsOpenMakesNoSecondBox)
{
    Application* app = Application::instance();
    int boxes = 0;
    auto counter = QObject::connect(app, &Application::errorBoxShowing, [&] { ++boxes; });
    QTimer::singleShot(0, [&] {
        // Raised from an event handled while the first box waits for its OK.
        guard([] { throw std::runtime_error("second"); });
        // Reached only if the nested guard() returned without waiting for a box; accepting the
        // first box then lets the outer guard() return.
        app->errorBox()->accept();
    });
    guard([] { throw std::runtime_error("first"); });
    QObject::disconnect(counter);
    EXPECT_EQ(boxes, 1);
}

TEST(ApplicationTest, AnErrorLeavingAnEventHandlerNeverReachesTheEventLoop)
{
    Application* app = Application::instance();
    QString text;
    auto recorder = QObject::connect(app, &Application::errorBoxShowing, [&](const QString& t) {
        text = t;
        // Closing waits for a zero timer so that this slot returns first and the box can open; a
        // box accepted inside the slot might not be showing yet.
        QTimer::singleShot(0, [app] {
            if (QMessageBox* box = app->errorBox())
                box->accept();
            QCoreApplication::exit(0);
        });
    });
    QObject target;
    QObject::connect(&target, &QObject::objectNameChanged,
                     [] { throw std::runtime_error("raised in a handler"); });
    QTimer::singleShot(0, &target, [&] { target.setObjectName("x"); });
    // Only a hang guard: the box's own close ends the loop.
    QTimer::singleShot(test::kHangGuardMs, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    QObject::disconnect(recorder);
    EXPECT_EQ(text, "raised in a handler.");
}

} // namespace
} // namespace qm37
