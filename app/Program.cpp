// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Program.h"

#include "app/QM37u1.h"

#include <QApplication>
#include <QIcon>

namespace qm37
{

int runProgram(const std::string& settingsFile)
{
    // The desktop entry and the icon installed with the program, by its id.
    QGuiApplication::setDesktopFileName(QStringLiteral(QM37_APP_ID));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(QM37_APP_ID)));
    QM37f1 = new TQM37f1({}, nullptr, settingsFile);
    QM37f1->show();
    const int rc = QApplication::exec();
    delete QM37f1;
    return rc;
}

} // namespace qm37
