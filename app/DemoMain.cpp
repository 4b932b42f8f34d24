// SPDX-License-Identifier: GPL-3.0-or-later
// qm37-demo: QM37 itself, as app/main.cpp starts it, that also starts repeat
// mode once the window is up (as "Read Repeatedly" does, and the button says
// so), so a demo against the simulated unit shows readings and the fan
// cycling without anyone at the mouse.
//
//   qm37-demo [--hidden | --minimized | --history[=MINUTES]]
//
// --hidden hides the window just before repeat mode starts, so the readings
// go on with nothing on screen; --minimized minimizes it instead. Without a
// window manager (a bare X server such as Xvfb) minimizing may leave the
// window mapped and painted; hiding always unmaps it. --history opens the
// history chart as a double click on a sensor's caption does, over the last
// 10 minutes, or the span of MINUTES offered (10, 60, 360 or 1440).
#include "app/HistoryWindow.h"
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "engine/Thermostat.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{

enum class Showing { Shown, Hidden, Minimized, History };

} // namespace

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    Showing showing = Showing::Shown;
    int spanIndex = 0;
    if (arguments == QStringList{"--hidden"}) {
        showing = Showing::Hidden;
    } else if (arguments == QStringList{"--minimized"}) {
        showing = Showing::Minimized;
    } else if (arguments.size() == 1 &&
               (arguments[0] == "--history" || arguments[0].startsWith("--history="))) {
        showing = Showing::History;
        const auto& spans = qm37::HistoryWindow::kSpans;
        const int* span =
            arguments[0] == "--history"
                ? std::begin(spans)
                : std::find(std::begin(spans), std::end(spans), arguments[0].mid(10).toInt());
        if (span == std::end(spans)) {
            std::fprintf(stderr, "qm37-demo: --history=MINUTES takes 10, 60, 360 or 1440\n");
            return 2;
        }
        spanIndex = static_cast<int>(span - std::begin(spans));
    } else if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: qm37-demo [--hidden | --minimized | --history[=MINUTES]]\n");
        return 2;
    }
    QTimer::singleShot(1500, &app, [showing, spanIndex] {
        if (!QM37f1)
            return;
        if (showing == Showing::Hidden)
            QM37f1->hide();
        else if (showing == Showing::Minimized)
            QM37f1->showMinimized();
        if (auto* caption = QM37f1->findChild<QWidget*>("laTS1txt");
            caption && showing == Showing::History) {
            QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(caption, &click);
            // The last 10 minutes unless told: a demo has no long history
            // unless its history file holds one.
            if (auto* span = QM37f1->findChild<QComboBox*>("HistorySpan"))
                span->setCurrentIndex(spanIndex);
        }
        // Only where a user could start it: with the unit's address set.
        auto* repeat = QM37f1->findChild<QPushButton*>("buReadRepeatedly");
        auto* thermostat = QM37f1->findChild<qm37::Thermostat*>();
        if (repeat && thermostat && repeat->isEnabled())
            thermostat->setRepeating(true);
    });
    return qm37::runProgram();
}
