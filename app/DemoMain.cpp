// qm37-demo: QM37 itself, as app/main.cpp starts it, that also presses "Read
// Repeatedly" once the window is up, so a demo against the simulated unit
// shows readings and the fan cycling without anyone at the mouse.
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"

#include <QPushButton>
#include <QTimer>

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    QTimer::singleShot(1500, &app, [] {
        if (!QM37f1)
            return;
        auto* repeat = QM37f1->findChild<QPushButton*>("buReadRepeatedly");
        auto* timer = QM37f1->findChild<QTimer*>("Timer1");
        if (repeat && timer && repeat->isEnabled() && !timer->isActive())
            repeat->click();
    });
    return qm37::runProgram();
}
