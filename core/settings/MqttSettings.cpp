// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/MqttSettings.h"

#include "core/platform/Ascii.h"
#include "core/platform/Digits.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qm37::settings
{

namespace
{

constexpr char kMqttBroker[] = "MqttBroker";
constexpr char kMqttUser[] = "MqttUser";
constexpr char kMqttPasswordFile[] = "MqttPasswordFile";
constexpr char kMqttCaFile[] = "MqttCaFile";
constexpr char kMqttNodeId[] = "MqttNodeId";
constexpr char kMqttDiscoveryPrefix[] = "MqttDiscoveryPrefix";
// Ends each error sentence below. It holds because a single entry in errors makes readMqttSettings
// return through off().
constexpr char kOff[] = ": MQTT is off";

// The key's value, noted among the keys set; nothing when it is absent or
// empty.
std::optional<std::string> valueOf(const IniFile& ini, const char* key, MqttSettings& read)
{
    // The line is added before the value has been checked, so it reads as in force until off()
    // marks it. The order of the calls is the order of the lines.
    std::optional<std::string> value = readOptional(ini, key);
    if (value)
        read.set.push_back(std::string(key) + "=" + *value);
    return value;
}

std::string keyIs(const char* key, const std::string& value)
{
    return std::string(key) + "=" + value;
}

bool isHostCharacter(char c)
{
    return ascii::isLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
}

bool isV6Character(char c)
{
    // Only the characters are checked, not the form of the address: ":::" passes, while
    // "fe80::1%eth0" fails on its '%'.
    return ascii::isDigit(c) || (ascii::toLower(c) >= 'a' && ascii::toLower(c) <= 'f') ||
           c == ':' || c == '.';
}

struct FileCloser {
    // A unique_ptr calls its deleter only for a pointer that is not null, so a failed fopen never
    // reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// MQTT carries a password of at most this many bytes.
constexpr std::size_t kMostPasswordBytes = 65535;

// The file's content, read no further once it holds more than limit bytes
// (a device that never ends is no password), or why it cannot be read.
bool readFile(const std::string& path, std::size_t limit, std::string& content, std::string& why)
{
    // Cleared first, so that a value left by some earlier call is not reported as the reason.
    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[4096];
    std::size_t got;
    // The size is tested before each read, so the content can pass the limit by part of a buffer.
    // With limit 0 one read of up to 4096 bytes is made, and the loop then ends if it brought
    // anything. A caller that needs an exact maximum must check the size itself.
    while (content.size() <= limit && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        content.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. On POSIX systems a folder may open for reading and fail only here.
    if (std::ferror(file.get())) {
        why = errno ? std::strerror(errno) : "read error";
        return false;
    }
    return true;
}

// Topic levels of letters, digits, '_' and '-', joined by single '/'.
bool isValidPrefix(std::string_view prefix)
{
    // The character test below lets '/' through, so its position is checked here: "home/hub"
    // passes, while "/home", "home/" and "home//hub" do not.
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string_view::npos)
        return false;
    return std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return ascii::isLetterOrDigit(c) || c == '_' || c == '-' || c == '/';
    });
}

// No line shows a value as in force that is not: without MQTT, none is.
MqttSettings off(MqttSettings& read)
{
    for (std::string& line : read.set)
        line += " not used: MQTT is off";
    return read;
}

} // namespace

std::optional<BrokerAddress> parseBrokerAddress(std::string_view text)
{
    BrokerAddress address;
    std::string_view rest;
    // Brackets are needed because an IPv6 address has colons of its own: "[::1]:8883" gives the
    // host "::1" and leaves ":8883" as the rest.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // The bracket found is at index 1 or later, so the length cannot wrap below zero. "[]"
        // gives an empty host, which is refused next.
        const std::string_view host = text.substr(1, close - 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isV6Character))
            return std::nullopt;
        address.host = std::string(host);
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        // Without a colon the length is npos, and substr then takes the whole text. A bare "::1"
        // has its colon at index 0, so its host is empty and refused.
        const std::string_view host = text.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter))
            return std::nullopt;
        address.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (rest.empty())
        return address;
    // Only the bracketed form can fail here, as in "[::1]8883"; in the other form the rest is
    // empty or begins at the colon.
    if (rest.front() != ':')
        return std::nullopt;
    address.port = parsePort(rest.substr(1));
    if (!address.port)
        return std::nullopt;
    return address;
}

bool isValidNodeId(std::string_view id)
{
    // all_of is true for an empty range, so emptiness needs its own test.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return ascii::isLetterOrDigit(c) || c == '_' || c == '-';
    });
}

std::string defaultNodeId(std::string_view ipAddress)
{
    // The length is kept, so an empty address gives an empty id, which isValidNodeId would refuse.
    // readMqttSettings therefore rules that case out before calling.
    std::string id(ipAddress);
    std::replace_if(
        id.begin(), id.end(), [](char c) { return !ascii::isLetterOrDigit(c); }, '_');
    return id;
}

// Each key is read before the broker is looked at, so that keys set without a broker still get
// their "not used" line. Problems are collected instead of ending the function, so one start
// reports them together. After an error some fields may already be filled, and callers must go by
// enabled.
MqttSettings readMqttSettings(const IniFile& ini, const std::string& ipAddress)
{
    MqttSettings read;
    const auto broker = valueOf(ini, kMqttBroker, read);
    const auto user = valueOf(ini, kMqttUser, read);
    const auto passwordFile = valueOf(ini, kMqttPasswordFile, read);
    const auto caFile = valueOf(ini, kMqttCaFile, read);
    const auto nodeId = valueOf(ini, kMqttNodeId, read);
    const auto prefix = valueOf(ini, kMqttDiscoveryPrefix, read);
    if (!broker)
        return off(read);

    if (const auto address = parseBrokerAddress(*broker)) {
        read.host = address->host;
        // A port that was written wins. Without one, the mere presence of MqttCaFile selects 8883,
        // even though that file is not checked until later.
        read.port = address->port.value_or(caFile ? kMqttTlsPort : kMqttPort);
    } else {
        read.errors.push_back(keyIs(kMqttBroker, *broker) +
                              " is not a host name or address with an optional port from 1 to "
                              "65535 (an IPv6 address in brackets)" +
                              kOff);
    }
    read.user = user.value_or(std::string());
    if (passwordFile) {
        // The limit passed to readFile is two bytes above the longest password, which leaves room
        // for a CRLF that is cut off afterwards. A file of 65535 bytes and a CRLF is thus read
        // whole and accepted.
        std::string content;
        std::string why;
        if (!user) {
            read.errors.push_back(keyIs(kMqttPasswordFile, *passwordFile) +
                                  " is set without MqttUser, and a broker takes a password "
                                  "only with a user name" +
                                  kOff);
        } else if (!readFile(*passwordFile, kMostPasswordBytes + 2, content, why)) {
            // The messages about this file carry its path and the reason, never anything of its
            // content.
            read.errors.push_back(keyIs(kMqttPasswordFile, *passwordFile) + " cannot be read (" +
                                  why + ")" + kOff);
        } else if (content.find('\0') != std::string::npos) {
            read.errors.push_back(keyIs(kMqttPasswordFile, *passwordFile) +
                                  " holds a NUL character" + kOff);
        } else {
            // One line end, as an editor or `echo` leaves it; only one, so a
            // password may still end in a blank line of its own.
            if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0)
                content.resize(content.size() - 2);
            else if (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
                content.pop_back();
            // Measured after the line end is gone: 65536 bytes ending in a newline pass, 65536
            // without one do not.
            if (content.size() > kMostPasswordBytes)
                read.errors.push_back(keyIs(kMqttPasswordFile, *passwordFile) +
                                      " holds more than 65535 bytes" + kOff);
            else
                read.password = std::move(content);
        }
    }
    if (caFile) {
        // A limit of 0 is enough here, since the read only proves that the file opens and can be
        // read. The content is dropped and the path is what is kept.
        std::string content;
        std::string why;
        if (readFile(*caFile, 0, content, why))
            read.caFile = *caFile;
        else
            read.errors.push_back(keyIs(kMqttCaFile, *caFile) + " cannot be read (" + why + ")" +
                                  kOff);
    }
    if (nodeId) {
        if (isValidNodeId(*nodeId))
            read.nodeId = *nodeId;
        else
            read.errors.push_back(keyIs(kMqttNodeId, *nodeId) +
                                  " is not letters, digits, '_' and '-'" + kOff);
    } else if (ipAddress.empty() || ipAddress == defaults::kAddressPlaceholder) {
        // Without this case defaultNodeId would turn the placeholder into "Set_to_Corvus_s", and
        // an empty address into an empty id.
        read.errors.push_back(std::string(kMqttNodeId) +
                              " is needed while IPAddress is not set, to name the node" + kOff);
    } else {
        read.nodeId = defaultNodeId(ipAddress);
    }
    if (prefix) {
        if (isValidPrefix(*prefix))
            read.discoveryPrefix = *prefix;
        else
            read.errors.push_back(keyIs(kMqttDiscoveryPrefix, *prefix) +
                                  " is not topic levels of letters, digits, '_' and '-' joined "
                                  "by '/'" +
                                  kOff);
    }
    if (!read.errors.empty())
        return off(read);
    // Set last, on the one path where a broker is given and no value was refused.
    read.enabled = true;
    return read;
}

} // namespace qm37::settings
