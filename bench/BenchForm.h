// SPDX-License-Identifier: GPL-3.0-or-later
// The main form as the benchmarks use it: started from a settings file in the
// current folder (a throwaway one; see BenchMain), with its output commands
// aimed at a loopback UDP port, shown offscreen at its usual size, and driven
// through its controls as a user drives it.
#pragma once

#include "app/QM37u1.h"
#include "tests/support/Controls.h"
#include "tests/support/UdpListener.h"

#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace qm37::bench
{

struct BenchForm {
    explicit BenchForm(const std::string& settings = "[Settings]\nDifferenceToTurnOn=5\n")
    {
        std::ofstream("QM37ini.txt", std::ios::binary) << settings;
        form = std::make_unique<TQM37f1>(SnmpDestination{"127.0.0.1", std::to_string(unit.port())});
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

    QPushButton* button(const char* name) const { return test::button(form.get(), name); }
    QLabel* label(const char* name) const { return test::label(form.get(), name); }
    Memo* memo(const char* name) const { return test::memo(form.get(), name); }

    test::UdpListener unit; // stands for the unit's SNMP port
    std::unique_ptr<TQM37f1> form;
};

} // namespace qm37::bench
