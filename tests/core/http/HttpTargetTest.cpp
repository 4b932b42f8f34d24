// SPDX-License-Identifier: GPL-3.0-or-later
// Where a request goes, read from its URL: host, port, path, the Host line,
// the proxy rule, and the URLs that cannot be used.
#include "core/http/HttpTarget.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

struct TargetCase {
    std::string url;
    std::string host;
    std::string path;
    std::uint16_t connectPort;
    std::string hostLine;
};

TEST(HttpTargetTest, HostPortPathAndHostLine)
{
    const TargetCase cases[] = {
        {"http://127.0.0.1/temper.xml", "127.0.0.1", "/temper.xml", 80, "127.0.0.1"},
        {"http://10.0.0.7:8080/temper.xml", "10.0.0.7", "/temper.xml", 8080, "10.0.0.7:8080"},
        // Port 80 written out is the plain host; written another way it is
        // the same port, but the Host line keeps what was written.
        {"http://unit:80/temper.xml", "unit", "/temper.xml", 80, "unit"},
        {"http://unit:0080/temper.xml", "unit", "/temper.xml", 80, "unit:0080"},
        {"HTTP://unit", "unit", "/", 80, "unit"},
        {"unit:81/a/b?c=d/e", "unit", "/a/b?c=d/e", 81, "unit:81"},
        {"http://unit:65535", "unit", "/", 65535, "unit:65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpTarget target = HttpTarget::parse(c.url, "", "8080");
        EXPECT_EQ(target.error, "");
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.connectHost, c.host);
        EXPECT_EQ(target.connectPort, c.connectPort);
        EXPECT_EQ(target.requestTarget, c.path);
        EXPECT_EQ(target.hostLine(), c.hostLine);
    }
}

TEST(HttpTargetTest, UnusableUrls)
{
    const struct {
        std::string url;
        std::string error;
        std::string path; // still read where it can be: it names the document
    } cases[] = {
        {"http://unit/temper.xml\r\nX-Injected: 1", "can't connect: invalid character in URL", "/"},
        {"http://unit/a b", "can't connect: invalid character in URL", "/"},
        {std::string("http://unit/a\0b", 15), "can't connect: invalid character in URL", "/"},
        {"http://unit/a\x7f", "can't connect: invalid character in URL", "/"},
        {"HTTPS://unit/temper.xml", "can't connect: unsupported protocol \"https\"", "/"},
        {"http:///temper.xml", "can't connect: no host name in URL", "/temper.xml"},
        {"http://:81/x", "can't connect: no host name in URL", "/x"},
        {"http://unit:99999/x", "can't connect: invalid port \"99999\"", "/x"},
        {"http://unit:/x", "can't connect: invalid port \"\"", "/x"},
        {"http://unit:0/x", "can't connect: invalid port \"0\"", "/x"},
        {"http://unit:+80/x", "can't connect: invalid port \"+80\"", "/x"},
        {"http://unit:000080/x", "can't connect: invalid port \"000080\"", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpTarget target = HttpTarget::parse(c.url, "", "80");
        EXPECT_EQ(target.error, c.error);
        EXPECT_EQ(target.path, c.path);
    }
}

TEST(HttpTargetTest, AProxyPortCountsOnlyWithAProxyHost)
{
    // The reading cycle hands over its port box as the proxy port and
    // leaves the proxy host empty: the port box then changes nothing.
    for (const char* proxyPort : {"8081", "", "not a port"}) {
        SCOPED_TRACE(proxyPort);
        const HttpTarget direct = HttpTarget::parse("http://unit/temper.xml", "", proxyPort);
        EXPECT_EQ(direct.error, "");
        EXPECT_EQ(direct.connectHost, "unit");
        EXPECT_EQ(direct.connectPort, 80);
    }

    const HttpTarget proxied = HttpTarget::parse("http://Unit:8080/temper.xml", "relay", "3128");
    EXPECT_EQ(proxied.error, "");
    EXPECT_EQ(proxied.connectHost, "relay");
    EXPECT_EQ(proxied.connectPort, 3128);
    EXPECT_EQ(proxied.requestTarget, "http://Unit:8080/temper.xml");
    EXPECT_EQ(proxied.hostLine(), "Unit:8080");

    EXPECT_EQ(HttpTarget::parse("http://unit/", "relay", "").error,
              "can't connect: invalid proxy port \"\"");
    EXPECT_EQ(HttpTarget::parse("http://unit/", "relay", "70000").error,
              "can't connect: invalid proxy port \"70000\"");
}

TEST(HttpTargetTest, AKeptConnectionIsFoundByWhereItGoes)
{
    const auto key = [](const char* url, const char* proxy = "", const char* proxyPort = "80") {
        return HttpTarget::parse(url, proxy, proxyPort).connectionKey();
    };
    EXPECT_EQ(key("http://Unit/a"), key("http://unit:80/b"));
    EXPECT_NE(key("http://unit/a"), key("http://unit:81/a"));
    EXPECT_NE(key("http://unit/a"), key("http://other/a"));
    // Through a proxy, every target shares the proxy's connection.
    EXPECT_EQ(key("http://one/a", "relay", "3128"), key("http://two:81/b", "RELAY", "3128"));
}

} // namespace
} // namespace qm37
