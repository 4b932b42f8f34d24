// SPDX-License-Identifier: GPL-3.0-or-later
// One scrape of a metrics endpoint on 127.0.0.1, as a scraper makes it, and
// what its answer holds: each sample's value by its name and labels as
// written ("qm37_output_on{unit=\"u\",output=\"fan\"}"), and each family's
// type. Its wait runs the event loop, where an endpoint in this thread
// lives. Qt's own socket, so the window's tests build wherever Qt does.
#pragma once

#include "tests/support/HangGuard.h"

#include <QTcpSocket>
#include <QTest>

#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace qm37::test
{

struct Scrape {
    std::string head; // the status line and the headers
    std::string body;
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;

    bool ok() const { return head.starts_with("HTTP/1.1 200 OK\r\n"); }
    // The value of the sample, NaN when there is none.
    double value(const std::string& sample) const
    {
        const auto found = samples.find(sample);
        return found == samples.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
    }
    // The value of the family's first sample, whatever its labels; NaN when
    // there is none.
    double first(const std::string& family) const
    {
        const auto found = samples.lower_bound(family + "{");
        return found == samples.end() || !found->first.starts_with(family + "{")
                   ? std::numeric_limits<double>::quiet_NaN()
                   : found->second;
    }
};

inline Scrape scrape(quint16 port)
{
    Scrape out;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray bytes;
    (void)QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kHangGuardMs);
    bytes += socket.readAll();
    const std::string answer = bytes.toStdString();
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
        out.head = answer;
        return out;
    }
    out.head = answer.substr(0, end + 2);
    out.body = answer.substr(end + 4);
    std::istringstream lines(out.body);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# TYPE ")) {
            std::istringstream words(line.substr(7));
            std::string name, type;
            words >> name >> type;
            out.types[name] = type;
        } else if (!line.empty() && line[0] != '#') {
            const std::size_t space = line.rfind(' ');
            out.samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
        }
    }
    return out;
}

} // namespace qm37::test
