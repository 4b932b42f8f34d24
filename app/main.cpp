// QM37: a differential thermostat for a networked sensor-and-output unit.
#include "app/QM37u1.h"
#include "platform/qt/Application.h"

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    // The main form: creating it reads the settings and switches the fan off
    // and DTR on, before the window is on the screen.
    QM37f1 = new TQM37f1();
    QM37f1->show();
    const int rc = app.exec();
    // Destroying the form saves the settings.
    delete QM37f1;
    return rc;
}
