// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's agent against QM37's own datagrams and against
// datagrams that are wrong in one way each.
#include "unit-sim/SetRequestReader.h"

#include "core/outputs/SnmpDatagram.h"

#include <gtest/gtest.h>

namespace qm37::sim
{
namespace
{

using snmp::setRequest;
using namespace std::string_view_literals;

// The offset of the PDU tag with the default community.
constexpr std::size_t kPduTag = 9 + 7;

// The datagram is taken by value, so kFanOn stays intact for the other cases. at() throws on an
// offset past the end, which turns a wrong offset into a failed test instead of a stray write.
std::string withByte(std::string datagram, std::size_t offset, char byte)
{
    datagram.at(offset) = byte;
    return datagram;
}

// The name becomes the last part of the test's name, so it has to be unique in its list and made
// of letters and digits. The tail is only a view, and its bytes must outlive the case.
struct AcceptedCase {
    const char* name;
    std::string_view tail;
    OutputCommand command;
};

class AcceptedSetRequest : public ::testing::TestWithParam<AcceptedCase>
{
};

TEST_P(AcceptedSetRequest, SwitchesTheOutput)
{
    const SetRequestVerdict verdict =
        readSetRequest(setRequest("lantern", GetParam().tail), "lantern");
    EXPECT_EQ(verdict.refusal, "");
    // Comparing the whole vector also checks that one datagram gives exactly one command.
    EXPECT_EQ(verdict.commands, std::vector<OutputCommand>{GetParam().command});
}

INSTANTIATE_TEST_SUITE_P(
    QM37Commands, AcceptedSetRequest,
    ::testing::Values(AcceptedCase{"FanOn", snmp::kFanOnTail, {Output::Fan, true}},
                      AcceptedCase{"FanOff", snmp::kFanOffTail, {Output::Fan, false}},
                      AcceptedCase{"DtrOn", snmp::kDtrOnTail, {Output::Dtr, true}},
                      AcceptedCase{"DtrOff", snmp::kDtrOffTail, {Output::Dtr, false}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SetRequestReaderTest, TakesTheConfiguredCommunityWhateverItsLength)
{
    // 127 is the longest length BER can write in a single byte. The message around such a
    // community is longer than that, so its own length needs the long form. The one-letter
    // community below covers the other end.
    const std::string longCommunity(127, 'x');
    EXPECT_TRUE(
        readSetRequest(setRequest(longCommunity, snmp::kFanOnTail), longCommunity).accepted());
    EXPECT_TRUE(readSetRequest(setRequest("p", snmp::kFanOnTail), "p").accepted());
}

// The reason is only the start of the expected refusal, which leaves the reader free to add
// details after it.
struct RefusedCase {
    const char* name;
    std::string datagram;
    std::string reasonStart;
};

class RefusedDatagram : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedDatagram, SaysWhyAndSwitchesNothing)
{
    const SetRequestVerdict verdict = readSetRequest(GetParam().datagram, "lantern");
    EXPECT_FALSE(verdict.accepted());
    EXPECT_TRUE(verdict.commands.empty());
    EXPECT_EQ(verdict.refusal.substr(0, GetParam().reasonStart.size()), GetParam().reasonStart)
        << verdict.refusal;
}

// The valid datagram that the faulty ones are made from, by changing one byte or cutting it off.
const std::string kFanOn = setRequest("lantern", snmp::kFanOnTail);

// The handwritten tails are the last object number, then type, length and value: 03 02 01 02 is
// object 3 with INTEGER 2. IntegerZero needs the sv suffix, because its value is a zero byte that
// would end an ordinary C string one byte early. The three wrong communities differ in the last
// letter, in case and by an extra character, so only a full, exact comparison refuses them all. In
// Version2c the byte at 6 is the version, where 1 stands for 2c.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedDatagram,
    ::testing::Values(
        RefusedCase{"WrongCommunity", setRequest("lanterm", snmp::kFanOnTail), "wrong community"},
        RefusedCase{"CommunityOfAnotherCase", setRequest("Lantern", snmp::kFanOnTail),
                    "wrong community"},
        RefusedCase{"CommunityWithMore", setRequest("lantern2", snmp::kFanOnTail),
                    "wrong community"},
        RefusedCase{"Version2c", withByte(kFanOn, 6, '\x01'), "wrong version: SNMP version 2c"},
        RefusedCase{"GetRequest", withByte(kFanOn, kPduTag, '\xA0'),
                    "not a SetRequest: GetRequest"},
        RefusedCase{"ThirdOutput", setRequest("lantern", "\x03\x02\x01\x02"),
                    "unknown object .1.3.6.1.4.1.21796.3.3.2.1.2.3"},
        RefusedCase{"OtherBranch", withByte(kFanOn, 33 + 7 + 10, '\x09'),
                    "unknown object .1.3.6.1.4.1.21796.3.3.9.1.2.2"},
        RefusedCase{"IntegerThree", setRequest("lantern", "\x02\x02\x01\x03"),
                    "bad value for .1.3.6.1.4.1.21796.3.3.2.1.2.2: INTEGER 3"},
        RefusedCase{"IntegerZero", setRequest("lantern", "\x01\x02\x01\x00"sv),
                    "bad value for .1.3.6.1.4.1.21796.3.3.2.1.2.1: INTEGER 0"},
        RefusedCase{"OctetString", setRequest("lantern", "\x02\x04\x01\x02"),
                    "bad value for .1.3.6.1.4.1.21796.3.3.2.1.2.2: OCTET STRING"},
        RefusedCase{"Empty", "", "malformed"}, RefusedCase{"Text", "fan on\n", "malformed"},
        RefusedCase{"CutShort", kFanOn.substr(0, 40), "malformed"},
        RefusedCase{"LengthTooLong", withByte(kFanOn, 3, '\x7F'), "malformed"}),
    [](const auto& test) { return std::string(test.param.name); });

// Refusals end up on the simulator's console, so a community that was sent must not show there,
// not even a wrong one.
TEST(SetRequestReaderTest, RefusalsNeverRepeatTheCommunityReceived)
{
    const SetRequestVerdict verdict =
        readSetRequest(setRequest("secret-guess", snmp::kFanOnTail), "lantern");
    EXPECT_EQ(verdict.refusal.find("secret-guess"), std::string::npos) << verdict.refusal;
}

} // namespace
} // namespace qm37::sim
