// qm37-demo: QM37 itself, as app/main.cpp starts it, that also presses "Read
// Repeatedly" once the window is up, so a demo against the simulated unit
// shows readings and the fan cycling without anyone at the mouse.
//
//   qm37-demo [--hidden | --minimized]
//
// --hidden hides the window just before repeat mode starts, so the readings
// go on with nothing on screen; --minimized minimizes it instead. Without a
// window manager (a bare X server such as Xvfb) minimizing may leave the
// window mapped and painted; hiding always unmaps it.
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"

#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace
{

enum class Showing { Shown, Hidden, Minimized };

} // namespace

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    Showing showing = Showing::Shown;
    if (arguments == QStringList{"--hidden"}) {
        showing = Showing::Hidden;
    } else if (arguments == QStringList{"--minimized"}) {
        showing = Showing::Minimized;
    } else if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: qm37-demo [--hidden | --minimized]\n");
        return 2;
    }
    QTimer::singleShot(1500, &app, [showing] {
        if (!QM37f1)
            return;
        if (showing == Showing::Hidden)
            QM37f1->hide();
        else if (showing == Showing::Minimized)
            QM37f1->showMinimized();
        auto* repeat = QM37f1->findChild<QPushButton*>("buReadRepeatedly");
        auto* timer = QM37f1->findChild<QTimer*>("Timer1");
        if (repeat && timer && repeat->isEnabled() && !timer->isActive())
            repeat->click();
    });
    return qm37::runProgram();
}
