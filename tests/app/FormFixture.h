// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture for tests of the main form: a temporary working directory (where
// the form reads and writes its settings and stored documents), a UDP
// listener on loopback that stands for the unit's SNMP port, and a recorder
// that closes every error box and keeps its text.
#pragma once

#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "app/toolkit/Memo.h"
#include "core/outputs/SnmpDatagram.h"
#include "tests/support/Controls.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"

#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qm37::test
{

inline QStringList memoLines(const Memo& memo)
{
    QStringList lines;
    for (int i = 0; i < memo.lineCount(); ++i)
        lines << memo.line(i);
    return lines;
}

inline std::string datagram(std::string_view tail, std::string_view community = "lantern")
{
    return snmp::setRequest(community, tail);
}

class FormTest : public ::testing::Test
{
  protected:
    void SetUp() override { dir.enter(); }
    void TearDown() override { form.reset(); }

    TQM37f1& makeForm()
    {
        form = std::make_unique<TQM37f1>(SnmpDestination{"127.0.0.1", std::to_string(unit.port())});
        return *form;
    }

    // A form whose start-up commands have been received and put aside.
    TQM37f1& startedForm()
    {
        makeForm();
        datagrams();
        return *form;
    }

    // Every datagram that arrives within a short wait.
    std::vector<std::string>
    datagrams(std::chrono::milliseconds wait = std::chrono::milliseconds(200))
    {
        std::vector<std::string> received;
        while (auto d = unit.receive(wait))
            received.push_back(*d);
        return received;
    }

    void writeSettings(const std::string& text) { dir.write("QM37ini.txt", text); }

    QStringList logLines() const { return memoLines(*memo("DisplayMemo")); }
    QStringList documentLines() const { return memoLines(*memo("DocumentMemo")); }

    // The form's controls, by their object names.
    QPushButton* button(const char* name) const { return test::button(form.get(), name); }
    QLabel* label(const char* name) const { return test::label(form.get(), name); }
    QLineEdit* edit(const char* name) const { return test::edit(form.get(), name); }
    Memo* memo(const char* name) const { return test::memo(form.get(), name); }
    UpDown* spinner() const { return test::spinner(form.get()); }
    QTimer* timer() const { return test::timer(form.get()); }

    TempDir dir;
    UdpListener unit;
    ErrorBoxRecorder errors;
    std::unique_ptr<TQM37f1> form;
};

} // namespace qm37::test
