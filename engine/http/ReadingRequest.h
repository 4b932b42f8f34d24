// SPDX-License-Identifier: GPL-3.0-or-later
// The settings every reading cycle makes on the HTTP client before its
// request, in one place, for the cycle and for anything that reads the way
// it does (the fuzz target, the client's tests).
#pragma once

#include <QString>

class QIODevice;

namespace qm37
{

class HttpCli;

// Sets client up to POST body (the reading's new, empty request body) to
// "http://" + address + "/temper.xml", following redirects, with the port
// box's text as the proxy port: no proxy is set, so the port counts for
// nothing and the request goes to port 80 of the address, or to a port
// written into the address after a colon. Nothing receives a body until the
// document begins.
void setUpReadingRequest(HttpCli& client, QIODevice* body, const QString& address,
                         const QString& portText);

} // namespace qm37
