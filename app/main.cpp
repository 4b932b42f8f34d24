// QM37: a differential thermostat for a networked sensor-and-output unit.
#include "app/Program.h"
#include "app/toolkit/Application.h"

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    return qm37::runProgram();
}
