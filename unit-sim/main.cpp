// SPDX-License-Identifier: GPL-3.0-or-later
// qm37-unit-sim: a simulated Corvus unit for trying QM37 without hardware and
// for end-to-end tests. It serves the temperature document over HTTP and
// takes the SNMP SetRequests that switch its outputs, reporting each change.
// With --units it is a row of such units in one process.
#include "core/platform/NetworkScope.h"
#include "unit-sim/SimFleet.h"
#include "unit-sim/SimOptions.h"
#include "unit-sim/SimulatedUnit.h"
#include "unit-sim/TemperDocument.h"
#include "unit-sim/UnitHttpServer.h"
#include "unit-sim/UnitSnmpListener.h"

#include <QCoreApplication>
#include <cstdio>

#if defined(__unix__)
#include <sys/resource.h>
#endif

using namespace qm37::sim;

namespace
{

int fail(const QString& message, int code)
{
    std::fprintf(stderr, "qm37-unit-sim: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Each unit holds two sockets and one connection per client: a few hundred
// units pass the usual soft limit of 1024 descriptors, which the hard limit
// is there to lift.
void allowEveryDescriptor()
{
#if defined(__unix__)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

int runFleet(QCoreApplication& app, const SimOptions& options)
{
    allowEveryDescriptor();
    SimFleet fleet(options, SimConsole::standardStreams());
    // Bound to the broadcast address, the units would hear every QM37 on a
    // real network too.
    QString error;
    if (!fleet.listen(qm37::networkIsLoopbackOnly(), &error))
        return fail(error, 1);
    fleet.announce();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    bool help = false;
    const std::optional<SimOptions> options = parseSimOptions(app.arguments(), &error, &help);
    if (help) {
        std::fputs(error.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options)
        return fail(error + "\nTry qm37-unit-sim --help.", 2);
    if (options->fleet)
        return runFleet(app, *options);

    for (const QString& address : {options->httpAddress, options->snmpAddress})
        if (!qm37::isLoopbackAddress(address.toStdString()) && !qm37::networkIsLoopbackOnly())
            return fail("will not listen on " + address +
                            " here: this network reaches beyond this machine. Start it inside "
                            "tools/private-net, or give loopback addresses (127.0.0.1).",
                        1);

    SimulatedUnit unit(options->readings ? UnitModel(*options->readings, options->readingsStep)
                                         : UnitModel(),
                       SimConsole::standardStreams());
    UnitHttpServer http(unit, options->faults);
    UnitSnmpListener snmp(unit, options->community);
    if (!http.listen(QHostAddress(options->httpAddress), options->httpPort, &error))
        return fail("cannot listen on TCP " + options->httpAddress + ":" +
                        QString::number(options->httpPort) + ": " + error,
                    1);
    if (!snmp.listen(QHostAddress(options->snmpAddress), options->snmpPort, &error))
        return fail("cannot listen on UDP " + options->snmpAddress + ":" +
                        QString::number(options->snmpPort) + ": " + error,
                    1);

    const Readings start = unit.readings();
    unit.console().say("HTTP listening on " + options->httpAddress.toStdString() + ":" +
                       std::to_string(http.port()));
    unit.console().say("SNMP listening on " + options->snmpAddress.toStdString() + ":" +
                       std::to_string(snmp.port()));
    unit.console().say(
        std::string(options->readings && options->readingsStep == 0 ? "readings fixed at "
                                                                    : "readings start at ") +
        readingText(start.sensor1) + " and " + readingText(start.sensor2) + " deg F");
    return app.exec();
}
