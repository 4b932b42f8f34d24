// SPDX-License-Identifier: GPL-3.0-or-later
// QM37 started exactly as its main() starts it, ending at the first show.
#include "app/Program.h"
#include "app/toolkit/Application.h"
#include "bench/StartupProbe.h"

int main(int argc, char** argv)
{
    qm37::Application app(argc, argv);
    qm37::bench::quitOnFirstShow(app);
    return qm37::runProgram();
}
