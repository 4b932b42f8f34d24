// SPDX-License-Identifier: GPL-3.0-or-later
// A thermostat with no window, as a face holds it: pointed at a scripted unit
// on loopback, its commands aimed at a UDP listener that stands for the
// unit's SNMP port, working in a temporary folder, with everything it
// reports recorded: as one list of events in order, and as a face would
// keep it (the log and the document since the reading began, the values
// read by it, the errors).
#pragma once

#include "core/outputs/SnmpDatagram.h"
#include "engine/Thermostat.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpListener.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm37::test
{

using Http = ScriptedHttpServer;

inline const QByteArray kDocument =
    "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
    "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

inline std::string datagram(std::string_view tail, std::string_view community = "lantern")
{
    return snmp::setRequest(community, tail);
}

inline const char* causeName(SwitchCause cause)
{
    switch (cause) {
    case SwitchCause::Reading:
        return "reading";
    case SwitchCause::HeldByMinimumTime:
        return "held";
    case SwitchCause::HeldByMode:
        return "mode";
    case SwitchCause::Request:
        return "request";
    case SwitchCause::StartUp:
        return "start-up";
    case SwitchCause::SafeState:
        return "safe state";
    }
    return "?";
}

class ThermostatTest : public ::testing::Test
{
  protected:
    ThermostatTest()
    {
        dir.enter();
        thermostat.setOnDifference(5);
        pointAt(server.port());
        record();
    }

    void pointAt(quint16 port)
    {
        host = QStringLiteral("127.0.0.1:%1").arg(port);
        thermostat.setUnitAddress(host, "80");
    }
    QString url() const { return "http://" + host + "/temper.xml"; }

    // The next request's answer, the connection closed after it.
    void answer(const QByteArray& response)
    {
        server.answer({Http::send(response), Http::close()});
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

    // The lines of the request the reading sends, as the log has them.
    QStringList requestLines() const
    {
        return {"Not using proxy",
                "cmd> POST /temper.xml HTTP/1.0",
                "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                "cmd> Connection: Keep-Alive",
                "cmd> Content-Type: text/plain",
                "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)",
                "cmd> Host: " + host,
                "cmd> Content-Length: 0",
                "cmd> "};
    }
    QStringList documentLogLines(const QString& contentType, const QString& name) const
    {
        return {contentType + " => " + name, "Location = " + url(), "URL = " + url(),
                "Document = " + name};
    }

    // The events other than those that start with one of the prefixes.
    QStringList eventsWithout(const QStringList& prefixes) const
    {
        QStringList kept;
        for (const QString& e : events) {
            bool drop = false;
            for (const QString& prefix : prefixes)
                drop = drop || e.startsWith(prefix);
            if (!drop)
                kept << e;
        }
        return kept;
    }

    TempDir dir;
    UdpListener unit;
    Http server;
    Thermostat thermostat{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    QString host;

    // Everything reported, in order.
    QStringList events;
    // Since the reading began: its log lines, its document, its values.
    QStringList log;
    QStringList document;
    std::map<int, QString> values;
    std::vector<ReadingTaken> taken;
    std::vector<ReadingFailure> failures;
    QStringList errors;
    // Whether a reading was still in progress when an error was told.
    bool inProgressAtError = false;

  private:
    void record()
    {
        QObject::connect(&thermostat, &Thermostat::readingStarted, [this] {
            events << "started";
            log.clear();
            document.clear();
            values.clear();
        });
        QObject::connect(&thermostat, &Thermostat::logLine, [this](const QString& line) {
            events << "log: " + line;
            log << line;
        });
        QObject::connect(&thermostat, &Thermostat::documentArriving,
                         [this] { events << "document arriving"; });
        QObject::connect(&thermostat, &Thermostat::documentReceived,
                         [this](const QStringList& lines) {
                             events << QStringLiteral("document: %1 lines").arg(lines.size());
                             document = lines;
                         });
        QObject::connect(&thermostat, &Thermostat::valueRead,
                         [this](int sensor, const QString& text) {
                             events << QStringLiteral("value %1: %2").arg(sensor).arg(text);
                             values[sensor] = text;
                         });
        QObject::connect(&thermostat, &Thermostat::outputSwitched,
                         [this](Output output, bool on, SwitchCause cause) {
                             events << QStringLiteral("%1 %2 (%3)")
                                           .arg(output == Output::Fan ? "fan" : "DTR")
                                           .arg(on ? "on" : "off")
                                           .arg(causeName(cause));
                         });
        QObject::connect(&thermostat, &Thermostat::commandFailed,
                         [this](Output output, bool on, const QString& reason) {
                             events << QStringLiteral("command failed: %1 %2: %3")
                                           .arg(output == Output::Fan ? "fan" : "DTR")
                                           .arg(on ? "on" : "off")
                                           .arg(reason);
                         });
        QObject::connect(&thermostat, &Thermostat::readingTaken, [this](const ReadingTaken& r) {
            events << "taken";
            taken.push_back(r);
        });
        QObject::connect(&thermostat, &Thermostat::readingFailed,
                         [this](const ReadingFailure& failure) {
                             events << "failed: " + failure.reason;
                             failures.push_back(failure);
                         });
        QObject::connect(&thermostat, &Thermostat::readingRefused, [this] { events << "refused"; });
        QObject::connect(&thermostat, &Thermostat::readingsResumed,
                         [this] { events << "resumed"; });
        QObject::connect(
            &thermostat, &Thermostat::safeStateEntered, [this](bool on, const QString& note) {
                events << QStringLiteral("safe state %1: %2").arg(on ? "on" : "off").arg(note);
            });
        QObject::connect(&thermostat, &Thermostat::repeatingChanged,
                         [this](bool on) { events << (on ? "repeating" : "not repeating"); });
        QObject::connect(&thermostat, &Thermostat::historyChanged,
                         [this] { events << "history changed"; });
        QObject::connect(&thermostat, &Thermostat::errorOccurred, [this](const QString& message) {
            events << "error: " + message;
            errors << message;
            inProgressAtError = thermostat.readingInProgress();
        });
    }
};

} // namespace qm37::test
