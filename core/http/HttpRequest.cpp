// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/HttpRequest.h"

namespace qm37
{

// Builds the request head as one string per line, without line ends: the request line, then the
// headers in fixed order, then an empty entry for the blank line that ends an HTTP head.
std::vector<std::string> HttpRequest::lines() const
{
    const bool post = method == Method::Post;
    std::vector<std::string> result;
    result.push_back((post ? "POST " : "GET ") + target + " HTTP/" + version);
    result.push_back(std::string("Accept: ") + kAccept);
    if (!connection.empty())
        result.push_back("Connection: " + connection);
    // A content type set on a GET is ignored.
    if (post && !contentType.empty())
        result.push_back("Content-Type: " + contentType);
    result.push_back(std::string("User-Agent: ") + kUserAgent);
    result.push_back("Host: " + host);
    if (!cookie.empty())
        result.push_back("Cookie: " + cookie);
    // Written even when the length is 0, so a POST without a body still states where it ends.
    if (post)
        result.push_back("Content-Length: " + std::to_string(contentLength));
    result.emplace_back();
    return result;
}

} // namespace qm37
