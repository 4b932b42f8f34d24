// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/HttpTarget.h"

#include "core/platform/Ascii.h"
#include "core/platform/Digits.h"
#include "core/platform/Text.h"

#include <algorithm>
#include <optional>

namespace qm37
{

namespace
{

constexpr std::string_view kCantConnect = "can't connect: ";

// 1 to 5 digits for 1 to 65535. Unlike parsePort, leading zeros are allowed
// (within the 5 digits): "0080" is port 80, though the Host line keeps the
// port as it was written.
std::optional<std::uint16_t> urlPort(std::string_view text)
{
    if (text.size() > 5)
        return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    return parsePort(text);
}

// A control character or a blank would end the request line or the Host
// line early, and let the URL add lines of its own.
bool endsALine(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
}

HttpTarget failed(HttpTarget target, std::string_view why)
{
    target.error = std::string(kCantConnect) + std::string(why);
    return target;
}

} // namespace

HttpTarget HttpTarget::parse(std::string_view url, std::string_view proxyHost,
                             std::string_view proxyPort)
{
    HttpTarget target;
    if (std::any_of(url.begin(), url.end(), endsALine))
        return failed(target, "invalid character in URL");
    std::string_view rest = url;
    if (const std::size_t schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
        const std::string scheme = ascii::lowered(rest.substr(0, schemeEnd));
        if (scheme != "http")
            return failed(target, "unsupported protocol " + text::quoted(scheme));
        rest.remove_prefix(schemeEnd + 3);
    }
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos)
        target.path = std::string(rest.substr(slash));
    const std::size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos)
        target.portText = std::string(authority.substr(colon + 1));
    if (target.host.empty())
        return failed(target, "no host name in URL");
    const auto port = urlPort(target.portText);
    if (!port)
        return failed(target, "invalid port " + text::quoted(target.portText));
    if (proxyHost.empty()) {
        target.connectHost = target.host;
        target.connectPort = *port;
        target.requestTarget = target.path;
        return target;
    }
    const auto viaPort = urlPort(proxyPort);
    if (!viaPort)
        return failed(target, "invalid proxy port " + text::quoted(proxyPort));
    target.connectHost = std::string(proxyHost);
    target.connectPort = *viaPort;
    target.requestTarget = "http://" + std::string(authority) + target.path;
    return target;
}

std::string HttpTarget::hostLine() const
{
    return portText == "80" ? host : host + ":" + portText;
}

std::string HttpTarget::connectionKey() const
{
    return ascii::lowered(connectHost) + ":" + std::to_string(connectPort);
}

} // namespace qm37
