// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Program.h"

#include "app/DataFolder.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "core/platform/FolderLock.h"

#include <QApplication>
#include <QIcon>

namespace qm37
{

int runProgram(const std::string& settingsFile)
{
    FolderLock lock;
    if (const std::string refused = lockWorkingFolder(lock); !refused.empty()) {
        showError(QString::fromStdString(refused));
        return 1;
    }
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
