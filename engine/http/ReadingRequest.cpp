// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http/ReadingRequest.h"

#include "engine/http/HttpCli.h"

namespace qm37
{

// Sets even the empty values outright, so a client used before carries no old proxy, cookie or
// receiving stream into this reading; starting the request is left to the caller.
void setUpReadingRequest(HttpCli& client, QIODevice* body, const QString& address,
                         const QString& portText)
{
    client.setFollowRelocation(true);
    client.setSendStream(body);
    client.setProxy(QString());
    client.setProxyPort(portText);
    client.setConnection(QStringLiteral("Keep-Alive"));
    client.setRcvdStream(nullptr);
    client.setContentTypePost(QStringLiteral("text/plain"));
    client.setCookie(QString());
    client.setUrl(QStringLiteral("http://") + address + QStringLiteral("/temper.xml"));
    client.setRequestVer(QStringLiteral("1.0"));
}

} // namespace qm37
