// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program does to show a window: one empty window of
// QM37's size, ending at its first show.
#include "bench/StartupProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qm37::bench::quitOnFirstShow(app);
    QWidget window;
    window.resize(584, 417);
    window.show();
    return QApplication::exec();
}
