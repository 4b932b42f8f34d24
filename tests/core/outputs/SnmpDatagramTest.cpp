// SPDX-License-Identifier: GPL-3.0-or-later
// The SetRequest bytes, the command tails and the Community setting's
// conversion; and that net-snmp reads every datagram as the intended
// SetRequest.
#include "core/outputs/SnmpDatagram.h"
#include "tests/core/outputs/NetSnmpDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace qm37::snmp
{
namespace
{

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the output of setRequest three ways: against one datagram written out in hex, field by
// field at offsets that move with the community length, and as read back by decodeWithNetSnmp.
// fromHex builds the expected bytes and bytesAt cuts out the actual ones. Separate tests cover the
// choice of tail and the conversion of the community text, including what both refuse. The last
// test damages a length to show that the decoder can say no.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        // Two digits are taken at a time and spaces are optional, so adjacent literals may join
        // without one: "6E" followed by "A3" reads as "6EA3" and gives two bytes.
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return bytes;
}

std::string bytesAt(const std::string& s, std::size_t offset, std::size_t count)
{
    return s.substr(offset, count);
}

TEST(SnmpDatagramTest, DefaultCommunityFanOnIsTheKnownDatagram)
{
    // 82 announces a length in the next two bytes, counted from there to the end of the field. The
    // outer 00 35 is 53: 3 for the version, 2 + 7 for the community and 4 + 37 for the PDU. With
    // its own 4-byte header the datagram has 57 bytes.
    const std::string expected = fromHex("30 82 00 35 02 01 00 04 07 6C 61 6E 74 65 72 6E"
                                         "A3 82 00 25 02 02 5A 53 02 01 00 02 01 00"
                                         "30 82 00 17 30 82 00 13 06 0E"
                                         "2B 06 01 04 01 81 AA 24 03 03 02 01 02"
                                         "02 02 01 02");
    ASSERT_EQ(expected.size(), 57u);
    EXPECT_EQ(setRequest("lantern", kFanOnTail), expected);
}

// The size is 50 plus the community length, and messageLength holds the two outer length bytes in
// hex, which is the size less 4: for 127 characters 177 - 4 = 173, or 00 AD.
struct LayoutCase {
    std::size_t communityLength;
    std::string_view tail;
    std::size_t size;
    const char* messageLength;
};

// The tail bytes are cast to int because as chars they would print as control characters.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.communityLength << "-byte community, output " << int(c.tail[0]) << ", value "
        << int(c.tail[3]);
}

class SnmpDatagramLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(SnmpDatagramLayout, FieldsSitWhereTheLayoutPutsThem)
{
    const LayoutCase c = GetParam();
    std::string community;
    for (std::size_t i = 0; i < c.communityLength; ++i)
        community += static_cast<char>('a' + i % 26);
    const std::size_t n = community.size();

    const std::string d = setRequest(community, c.tail);

    // Stops the test on a wrong size, since the substr calls below throw when an offset lies past
    // the end.
    ASSERT_EQ(d.size(), c.size);
    // Only this length and the community's own vary with the community; the later ones cover
    // fields behind it and stay fixed.
    EXPECT_EQ(bytesAt(d, 0, 4), fromHex("30 82") + fromHex(c.messageLength));
    // One byte can hold a BER length only up to 127, which is why setRequest takes no longer
    // community.
    EXPECT_EQ(bytesAt(d, 4, 5), fromHex("02 01 00 04") + static_cast<char>(n));
    EXPECT_EQ(bytesAt(d, 9, n), community);
    EXPECT_EQ(bytesAt(d, 9 + n, 4), fromHex("A3 82 00 25"));
    EXPECT_EQ(bytesAt(d, 13 + n, 10), fromHex("02 02 5A 53 02 01 00 02 01 00"));
    EXPECT_EQ(bytesAt(d, 23 + n, 4), fromHex("30 82 00 17"));
    EXPECT_EQ(bytesAt(d, 27 + n, 4), fromHex("30 82 00 13"));
    // The OID's length is 14 but only 13 of its bytes are here; the fourteenth, the output number,
    // is the first byte of the tail. The rest of the tail is the INTEGER tag, its length 1 and the
    // value.
    EXPECT_EQ(bytesAt(d, 31 + n, 15), fromHex("06 0E 2B 06 01 04 01 81 AA 24 03 03 02 01 02"));
    EXPECT_EQ(bytesAt(d, 46 + n, 4), c.tail);
}

INSTANTIATE_TEST_SUITE_P(CommunitiesAndTails, SnmpDatagramLayout,
                         ::testing::Values(LayoutCase{1, kDtrOffTail, 51, "00 2F"},
                                           LayoutCase{1, kFanOnTail, 51, "00 2F"},
                                           LayoutCase{7, kDtrOnTail, 57, "00 35"},
                                           LayoutCase{7, kFanOffTail, 57, "00 35"},
                                           LayoutCase{127, kFanOnTail, 177, "00 AD"},
                                           LayoutCase{127, kDtrOffTail, 177, "00 AD"}));

TEST(SnmpDatagramTest, TailsDifferOnlyInOutputNumberAndValue)
{
    EXPECT_EQ(kDtrOffTail, fromHex("01 02 01 01"));
    EXPECT_EQ(kDtrOnTail, fromHex("01 02 01 02"));
    EXPECT_EQ(kFanOffTail, fromHex("02 02 01 01"));
    EXPECT_EQ(kFanOnTail, fromHex("02 02 01 02"));
}

TEST(SnmpDatagramTest, RefusesCommunitiesAndTailsOfTheWrongSize)
{
    EXPECT_THROW(setRequest("", kFanOnTail), std::invalid_argument);
    EXPECT_THROW(setRequest(std::string(128, 'c'), kFanOnTail), std::invalid_argument);
    EXPECT_THROW(setRequest("lantern", "\x02\x02\x01"), std::invalid_argument);
    // The extra NUL makes five bytes, so the size has to come from the view and not from a
    // terminator.
    EXPECT_THROW(setRequest("lantern", std::string(kFanOnTail) + '\x00'), std::invalid_argument);
}

struct TailCase {
    std::uint8_t output;
    std::uint8_t state;
    std::optional<std::string_view> tail;
};

TEST(SnmpDatagramTest, CommandTailMatchesOnlyTheFourPairs)
{
    // Output and state count from 0, the bytes in the tail from 1: output 1 with state 0 gives 02
    // 02 01 01.
    const TailCase cases[] = {
        {0, 0, kDtrOffTail},    {0, 1, kDtrOnTail},     {1, 0, kFanOffTail},  {1, 1, kFanOnTail},
        {0, 2, std::nullopt},   {1, 2, std::nullopt},   {2, 0, std::nullopt}, {2, 1, std::nullopt},
        {1, 255, std::nullopt}, {255, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "output " << int(c.output) << ", state " << int(c.state));
        const auto tail = commandTail(c.output, c.state);
        // After this check both optionals are set or both are empty, so testing one is enough
        // before reading both.
        ASSERT_EQ(tail.has_value(), c.tail.has_value());
        if (tail) {
            EXPECT_EQ(*tail, *c.tail);
        }
    }
}

TEST(CommunitySettingTest, EachCharacterBecomesOneByte)
{
    EXPECT_EQ(communityBytes("lantern"), "lantern");
    // The UTF-8 pair C3 A9 is the single character U+00E9, which becomes the byte E9; FF is the
    // highest that fits.
    EXPECT_EQ(communityBytes("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(communityBytes("\xC3\xBF"), "\xFF");
    EXPECT_EQ(communityBytes(std::string(127, 'x')), std::string(127, 'x'));
    // 127 characters of two UTF-8 bytes each still fit: characters count, not bytes.
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(communityBytes(accented), std::string(127, '\xE9'));
}

TEST(CommunitySettingTest, RefusalsSayWhatIsWrongWithoutShowingTheValue)
{
    // The marker stands for a secret community; it must never reach a message.
    const std::string secret = "Zq7x";
    std::string tooLong;
    for (int i = 0; i < 32; ++i)
        tooLong += secret; // 128 characters
    // All cases but the empty one contain the marker, so the check for its absence has something
    // to find. It is four characters long, which makes the character after it number 5.
    const struct {
        std::string setting;
        const char* problem;
    } cases[] = {
        {"", "is empty"},
        {tooLong, "is too long (128 characters)"},
        {secret + "\xE2\x82\xAC", "does not fit in one byte (character 5)"}, // U+20AC
        {secret + "\xF0\x9F\x94\x91", "does not fit in one byte"},           // U+1F511
        {secret + "\xC3", "not valid UTF-8"},                                // cut short
        {secret + "\xC0\xAF", "not valid UTF-8"},                            // overlong
        {secret + "\xED\xA0\x80", "not valid UTF-8"},                        // surrogate
        {secret + "\x80", "not valid UTF-8"},                                // stray continuation
        {secret + "\xFF", "not valid UTF-8"},
        {secret + "\xF4\x90\x80\x80", "not valid UTF-8"}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        try {
            communityBytes(c.setting);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr("Community setting"));
            EXPECT_THAT(e.what(), HasSubstr(c.problem));
            EXPECT_THAT(e.what(), HasSubstr("1 to 127 characters"));
            EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
        }
    }
}

class SnmpDatagramDecoded
    : public ::testing::TestWithParam<std::tuple<std::string_view, std::size_t>>
{
};

TEST_P(SnmpDatagramDecoded, NetSnmpReadsAVersion1SetRequest)
{
    const auto [tail, communityLength] = GetParam();
    // The last byte is above 7F, so the decoder also has to return a non-ASCII community
    // unchanged. A length of 1 leaves that byte alone.
    const std::string community = std::string(communityLength - 1, 'p') + '\xE9';
    const auto message = test::decodeWithNetSnmp(setRequest(community, tail));
    ASSERT_TRUE(message) << "net-snmp refused the datagram";

    EXPECT_EQ(message->version, 0); // SNMP version 1
    EXPECT_EQ(message->community, community);
    EXPECT_EQ(message->command, 0xA3); // SetRequest-PDU
    // The request ID bytes 5A 53 are 90 * 256 + 83 = 23123.
    EXPECT_EQ(message->requestId, 23123);
    EXPECT_EQ(message->errorStatus, 0);
    EXPECT_EQ(message->errorIndex, 0);
    ASSERT_EQ(message->bindings.size(), 1u);
    const auto& binding = message->bindings.front();
    const int output = tail[0];
    // In the OID, 2B is 1 * 40 + 3 and stands for .1.3. The bytes 81 AA 24 carry seven bits each:
    // 1 * 16384 + 42 * 128 + 36 = 21796.
    EXPECT_EQ(binding.oid, ".1.3.6.1.4.1.21796.3.3.2.1.2." + std::to_string(output));
    EXPECT_EQ(binding.type, 0x02); // INTEGER
    EXPECT_EQ(binding.integer, tail[3] == '\x02' ? 2 : 1);
}

// Four tails by three lengths give twelve tests. GoogleTest wants unique names of letters, digits
// and underscores, such as Output2Value2Community7.
INSTANTIATE_TEST_SUITE_P(TailsAndCommunities, SnmpDatagramDecoded,
                         ::testing::Combine(::testing::Values(kDtrOffTail, kDtrOnTail, kFanOffTail,
                                                              kFanOnTail),
                                            ::testing::Values(1u, 7u, 127u)),
                         [](const auto& test) {
                             const std::string_view tail = std::get<0>(test.param);
                             return "Output" + std::to_string(tail[0]) + "Value" +
                                    std::to_string(tail[3]) + "Community" +
                                    std::to_string(std::get<1>(test.param));
                         });

TEST(SnmpDatagramDecodedTest, TheDecoderRefusesACorruptedLength)
{
    // Guards the decoding tests: a datagram with a wrong binding length must
    // not pass as a SetRequest.
    std::string d = setRequest("lantern", kFanOnTail);
    ASSERT_TRUE(test::decodeWithNetSnmp(d));
    // This is the low length byte of the binding that starts at 27 + 7. Raising it from 13 to 14
    // hex makes the binding claim one byte more than the datagram holds.
    d[27 + 7 + 3] = '\x14';
    EXPECT_FALSE(test::decodeWithNetSnmp(d));
}

} // namespace
} // namespace qm37::snmp
