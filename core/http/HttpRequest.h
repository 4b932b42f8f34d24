// SPDX-License-Identifier: GPL-3.0-or-later
// The header of an HTTP/1 request as the client sends it: its lines in a
// fixed order, each without its CR LF, the last one empty. Lines whose value
// is not set are left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm37
{

struct HttpRequest {
    // The values the client always sends.
    static constexpr char kAccept[] = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    static constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; ICS)";

    enum class Method { Post, Get };

    Method method = Method::Post;
    std::string target = "/"; // HttpTarget::requestTarget
    std::string version = "1.0";
    std::string host;              // HttpTarget::hostLine()
    std::string connection;        // "Connection:"
    std::string contentType;       // "Content-Type:", sent with a POST only
    std::string cookie;            // "Cookie:"
    std::size_t contentLength = 0; // "Content-Length:", sent with a POST only

    std::vector<std::string> lines() const;

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

} // namespace qm37
