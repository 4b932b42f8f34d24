// The main form as the benchmarks use it: built with its output commands
// aimed at a loopback UDP port, shown offscreen at its usual size.
#pragma once

#include "app/QM37u1.h"
#include "tests/support/UdpListener.h"

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>

namespace qm37::bench
{

struct BenchForm {
    BenchForm()
        : form(std::make_unique<TQM37f1>(SnmpDestination{"127.0.0.1", std::to_string(unit.port())}))
    {
        form->show();
        QCoreApplication::processEvents();
        drain();
    }

    // Throws away the datagrams that have arrived (the start-up commands).
    void drain()
    {
        while (unit.receive(std::chrono::milliseconds(0))) {
        }
    }

    test::UdpListener unit; // stands for the unit's SNMP port
    std::unique_ptr<TQM37f1> form;
};

} // namespace qm37::bench
