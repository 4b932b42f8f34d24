// SPDX-License-Identifier: GPL-3.0-or-later
// The minimal window with one line of text in it: what showing any text
// costs (the font database, a font engine), for comparison with the empty
// window and with QM37.
#include "bench/StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qm37::bench::quitOnFirstShow(app);
    QWidget window;
    window.resize(584, 417);
    new QLabel(QStringLiteral("IP Address"), &window);
    window.show();
    return QApplication::exec();
}
