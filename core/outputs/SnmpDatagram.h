// SPDX-License-Identifier: GPL-3.0-or-later
// The SNMP version 1 SetRequest that switches one output of the unit.
//
// The datagram is fixed apart from the community and a 4-byte command tail
// (the output number and the INTEGER written: 1 for off, 2 for on). Its
// constructed elements carry two-byte long-form lengths, even where a short
// length would do, and its request-id is always 23123.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm37::snmp
{

using namespace std::string_view_literals;

// Last arc of the object identifier, then INTEGER 1 (off) or 2 (on).
inline constexpr std::string_view kDtrOffTail = "\x01\x02\x01\x01"sv;
inline constexpr std::string_view kDtrOnTail = "\x01\x02\x01\x02"sv;
inline constexpr std::string_view kFanOffTail = "\x02\x02\x01\x01"sv;
inline constexpr std::string_view kFanOnTail = "\x02\x02\x01\x02"sv;

inline constexpr std::size_t kMaxCommunityLength = 127;

// The whole datagram, 50 + community.size() bytes. community is sent byte for
// byte and must hold 1 to 127 bytes; tail must be 4 bytes. Anything else
// throws std::invalid_argument.
std::string setRequest(std::string_view community, std::string_view tail);

// The tail for output 0 (DTR) or 1 (fan) and state 0 (off) or 1 (on);
// nothing for any other pair.
std::optional<std::string> commandTail(std::uint8_t output, std::uint8_t state);

// The Community setting, UTF-8 text as the settings file holds it, as the
// bytes the datagram carries: one byte per character (U+0000 to U+00FF).
// Throws std::invalid_argument, naming the problem but never the value,
// when the setting is empty, longer than 127 characters, not valid UTF-8, or
// holds a character beyond U+00FF.
std::string communityBytes(std::string_view utf8Setting);

} // namespace qm37::snmp
