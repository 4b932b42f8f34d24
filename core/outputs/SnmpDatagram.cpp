// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outputs/SnmpDatagram.h"

#include "core/platform/Utf8.h"

#include <stdexcept>

namespace qm37::snmp
{

namespace
{

// Builds the SetRequest from fixed byte runs around two variable parts, the community and the
// tail. A caller turns the setting into bytes with communityBytes, picks a tail with commandTail
// and hands both to setRequest, which checks their sizes but not their content. The nested lengths
// inside the fixed bytes already count the four tail bytes, so a tail of another size would make
// them wrong.
constexpr std::size_t kTailLength = 4;

// From the version to the community length byte, after the message header.
constexpr std::string_view kVersion = "\x02\x01\x00"sv;

// Everything between the community and the tail: the SetRequest-PDU header,
// request-id 23123, error-status and error-index 0, the binding list, the
// one binding, and the object identifier 1.3.6.1.4.1.21796.3.3.2.1.2 without
// its last arc, which the tail brings.
constexpr std::string_view kAfterCommunity =
    "\xA3\x82\x00\x25"
    "\x02\x02\x5A\x53"
    "\x02\x01\x00"
    "\x02\x01\x00"
    "\x30\x82\x00\x17"
    "\x30\x82\x00\x13"
    "\x06\x0E"
    "\x2B\x06\x01\x04\x01\x81\xAA\x24\x03\x03\x02\x01\x02"sv;

// The message length counts everything after the four header bytes.
constexpr std::size_t kFixedAfterHeader =
    kVersion.size() + 2 /* community tag and length */ + kAfterCommunity.size() + kTailLength;

// 3 version bytes, 2 for the community's tag and length, 37 after the community and 4 of tail.
static_assert(kFixedAfterHeader == 46);

std::string communityProblem(const std::string& what)
{
    return "The Community setting " + what + "; it must hold 1 to 127 characters, each from " +
           "U+0000 to U+00FF";
}

} // namespace

std::string setRequest(std::string_view community, std::string_view tail)
{
    if (community.empty() || community.size() > kMaxCommunityLength)
        throw std::invalid_argument("An SNMP community must hold 1 to 127 bytes, not " +
                                    std::to_string(community.size()));
    if (tail.size() != kTailLength)
        throw std::invalid_argument("An SNMP command tail must hold 4 bytes, not " +
                                    std::to_string(tail.size()));

    // For the 7 bytes of "lantern" this is 46 + 7 = 53, written below as 00 35, and the datagram
    // takes 57 bytes.
    const std::size_t messageLength = kFixedAfterHeader + community.size();
    std::string datagram;
    datagram.reserve(4 + messageLength);
    datagram += '\x30';
    datagram += '\x82';
    datagram += static_cast<char>(messageLength >> 8);
    datagram += static_cast<char>(messageLength & 0xFF);
    datagram += kVersion;
    datagram += '\x04';
    // At most 127, so the top bit stays clear and the byte reads as a short-form length.
    datagram += static_cast<char>(community.size());
    datagram += community;
    datagram += kAfterCommunity;
    datagram += tail;
    return datagram;
}

std::optional<std::string> commandTail(std::uint8_t output, std::uint8_t state)
{
    if (output == 0 && state == 0)
        return std::string(kDtrOffTail);
    if (output == 0 && state == 1)
        return std::string(kDtrOnTail);
    if (output == 1 && state == 0)
        return std::string(kFanOffTail);
    if (output == 1 && state == 1)
        return std::string(kFanOnTail);
    return std::nullopt;
}

std::string communityBytes(std::string_view utf8Setting)
{
    if (utf8Setting.empty())
        throw std::invalid_argument(communityProblem("is empty"));

    std::string bytes;
    std::size_t i = 0;
    while (i < utf8Setting.size()) {
        const auto decoded = utf8::decode(utf8Setting, i);
        if (!decoded)
            throw std::invalid_argument(communityProblem("is not valid UTF-8 text (at byte " +
                                                         std::to_string(i + 1) + ")"));
        // bytes holds one byte per character so far, so its size plus one is this character's
        // position.
        if (decoded->codePoint > 0xFF)
            throw std::invalid_argument(
                communityProblem("has a character that does not fit in one byte (character " +
                                 std::to_string(bytes.size() + 1) + ")"));
        // The code point itself becomes the byte: U+00E9 comes in as C3 A9 and goes out as E9,
        // while i moves on by 2.
        bytes += static_cast<char>(decoded->codePoint);
        i += decoded->length;
    }
    // Counted after decoding, so 127 two-byte characters pass although they fill 254 bytes of the
    // setting.
    if (bytes.size() > kMaxCommunityLength)
        throw std::invalid_argument(
            communityProblem("is too long (" + std::to_string(bytes.size()) + " characters)"));
    return bytes;
}

} // namespace qm37::snmp
