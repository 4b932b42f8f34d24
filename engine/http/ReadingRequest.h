// The request of a reading: how every reading cycle sets up the HTTP client
// before it posts, in one place.
#pragma once

#include <QString>

class QIODevice;

namespace qm37
{

class HttpCli;

// A POST of body (empty, positioned at 0) for "/temper.xml" at address (the
// address box's text, which may carry ":port"), redirects followed, the
// connection kept alive when the unit allows. portText is handed over as the
// proxy port, which the client uses only together with a proxy host; with
// none set the request goes to port 80 of the address, or to the port
// written into the address.
void setUpReadingRequest(HttpCli& client, QIODevice* body, const QString& address,
                         const QString& portText);

} // namespace qm37
