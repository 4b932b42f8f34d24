// SPDX-License-Identifier: GPL-3.0-or-later
// Switching an output without a window: the state is announced before its
// command goes out, whatever becomes of the command.
#include "engine/outputs/OutputSwitching.h"

#include "core/outputs/SnmpDatagram.h"
#include "tests/support/UdpListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

using namespace std::chrono_literals;

struct Announced {
    Output output;
    bool on;
    SwitchCause cause;
    bool sentBefore; // whether the command had arrived when it was announced
};

// Records each switched signal together with whether a datagram had already reached the listener,
// which stands in for the unit on loopback. Tests call switchOutput(), check the record, then
// receive the command itself.
class OutputSwitchingTest : public ::testing::Test
{
  protected:
    OutputSwitchingTest()
    {
        QObject::connect(&outputs, &OutputSwitching::switched,
                         [this](Output output, bool on, SwitchCause cause) {
                             // Polls without waiting, at the moment of the signal. A command sent
                             // too early would be taken off the socket here and so be recorded as
                             // arrived.
                             const bool arrived = unit.receive(0ms).has_value();
                             announced.push_back({output, on, cause, arrived});
                         });
    }

    // Must be declared before outputs, whose initializer asks it for the port.
    test::UdpListener unit;
    OutputSwitching outputs{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    std::vector<Announced> announced;
};

TEST_F(OutputSwitchingTest, AnnouncesTheStateThenSendsItsCommand)
{
    struct Case {
        Output output;
        bool on;
        SwitchCause cause;
        std::string_view tail;
    } cases[] = {
        {Output::Fan, true, SwitchCause::Reading, snmp::kFanOnTail},
        {Output::Fan, false, SwitchCause::Request, snmp::kFanOffTail},
        {Output::Dtr, true, SwitchCause::StartUp, snmp::kDtrOnTail},
        {Output::Dtr, false, SwitchCause::Request, snmp::kDtrOffTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail));
        // Leaves announced[0] to this case alone.
        announced.clear();
        outputs.switchOutput(c.output, c.on, c.cause);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(announced[0].output, c.output);
        EXPECT_EQ(announced[0].on, c.on);
        EXPECT_EQ(announced[0].cause, c.cause);
        EXPECT_FALSE(announced[0].sentBefore) << "announced after the send";
        // The test sets no community, so the command must carry the one a new destination starts
        // with.
        EXPECT_EQ(unit.receive(), snmp::setRequest("lantern", c.tail));
    }
}

TEST_F(OutputSwitchingTest, ACommandThatCannotBeSentIsAnnouncedAndThrows)
{
    outputs.setCommunity(""); // cannot be sent
    // The exception reaches the caller only after the signal has gone out, and the announcement of
    // "on" is not followed by a second one taking it back.
    EXPECT_THROW(outputs.switchOutput(Output::Fan, true, SwitchCause::Request),
                 std::invalid_argument);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].on);
    // Waits a little, so that a datagram sent in spite of the exception would have time to arrive.
    EXPECT_EQ(unit.receive(100ms), std::nullopt);
}

} // namespace
} // namespace qm37
