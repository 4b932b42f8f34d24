// SPDX-License-Identifier: GPL-3.0-or-later
// Where one HTTP request goes, read from a "http://host[:port]/path" URL: the
// place the connection is made to (the host, or a proxy when one is set), the
// request target, the value of the "Host:" line, and the key under which a
// connection kept from an earlier request is found again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm37
{

struct HttpTarget {
    std::string host;            // as written in the URL
    std::string portText = "80"; // as written in the URL; "80" when none is
    std::string path = "/";      // from the first "/" after the host on
    std::string connectHost;     // the host, or the proxy
    std::uint16_t connectPort = 80;
    std::string requestTarget; // the path, or for a proxy the whole URL
    std::string error;         // why no request can be made; empty when one can

    // Reads url (the scheme may be left out; only "http" is taken). A proxy
    // is used only when proxyHost is not empty: the connection then goes to
    // proxyHost:proxyPort, and the request names the whole URL. A proxy port
    // without a proxy host is never looked at.
    static HttpTarget parse(std::string_view url, std::string_view proxyHost,
                            std::string_view proxyPort);

    // The host, and a colon and the port unless the port is written "80".
    std::string hostLine() const;

    // Equal for two targets whose connections go to the same place; the host
    // compares without regard to letter case.
    std::string connectionKey() const;
};

} // namespace qm37
