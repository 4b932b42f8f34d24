#include "app/Program.h"

#include "app/QM37u1.h"

#include <QApplication>

namespace qm37
{

int runProgram()
{
    QM37f1 = new TQM37f1();
    QM37f1->show();
    const int rc = QApplication::exec();
    delete QM37f1;
    return rc;
}

} // namespace qm37
