// SPDX-License-Identifier: GPL-3.0-or-later
// The request header's lines: their order, and which lines each method and
// each setting adds or leaves out.
#include "core/http/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm37
{
namespace
{

using Lines = std::vector<std::string>;

// Compares the whole list from lines() with the expected one, so a missing, extra or misplaced
// line fails. Two tests start from readingRequest(), which fills in the fields of a typical POST;
// the last starts from a default request to show what unset fields leave out. Each list ends with
// an empty string, the blank line that closes an HTTP header.
HttpRequest readingRequest()
{
    HttpRequest request;
    request.target = "/temper.xml";
    request.host = "10.0.0.7";
    request.connection = "Keep-Alive";
    request.contentType = "text/plain";
    return request;
}

TEST(HttpRequestTest, AReadingsPostIsEightLines)
{
    // Method, version and content length keep their defaults here, so a POST without a body still
    // announces a length of 0.
    EXPECT_EQ(readingRequest().lines(),
              (Lines{"POST /temper.xml HTTP/1.0",
                     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                     "Connection: Keep-Alive", "Content-Type: text/plain",
                     "User-Agent: Mozilla/4.0 (compatible; ICS)", "Host: 10.0.0.7",
                     "Content-Length: 0", ""}));
}

TEST(HttpRequestTest, AGetHasNoContentLines)
{
    HttpRequest request = readingRequest();
    request.method = HttpRequest::Method::Get;
    request.target = "/sub/";
    request.contentLength = 12; // a POST's body, not sent with the GET
    EXPECT_EQ(request.lines(),
              (Lines{"GET /sub/ HTTP/1.0",
                     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                     "Connection: Keep-Alive", "User-Agent: Mozilla/4.0 (compatible; ICS)",
                     "Host: 10.0.0.7", ""}));
}

TEST(HttpRequestTest, OptionalLinesFollowTheirSettings)
{
    // Connection and contentType stay unset, so their lines are absent, while the cookie goes
    // between Host and Content-Length.
    HttpRequest request;
    request.target = "http://unit:81/x";
    request.version = "1.1";
    request.host = "unit:81";
    request.cookie = "a=1";
    request.contentLength = 3;
    EXPECT_EQ(request.lines(),
              (Lines{"POST http://unit:81/x HTTP/1.1",
                     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                     "User-Agent: Mozilla/4.0 (compatible; ICS)", "Host: unit:81", "Cookie: a=1",
                     "Content-Length: 3", ""}));
}

} // namespace
} // namespace qm37
