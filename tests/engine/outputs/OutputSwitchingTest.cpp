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
    bool sentBefore; // whether the command had arrived when it was announced
};

class OutputSwitchingEngineTest : public ::testing::Test
{
  protected:
    OutputSwitchingEngineTest()
    {
        QObject::connect(&outputs, &OutputSwitching::outputRequested,
                         [this](Output output, bool on) {
                             const bool arrived = unit.receive(0ms).has_value();
                             announced.push_back({output, on, arrived});
                         });
    }

    test::UdpListener unit;
    OutputSwitching outputs{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    std::vector<Announced> announced;
};

TEST_F(OutputSwitchingEngineTest, AnnouncesTheStateThenSendsItsCommand)
{
    struct Case {
        void (OutputSwitching::*set)(std::uint8_t);
        std::uint8_t on;
        Output output;
        bool announcedOn;
        std::string_view tail;
    } cases[] = {
        {&OutputSwitching::SetFan, 1, Output::Fan, true, snmp::kFanOnTail},
        {&OutputSwitching::SetFan, 0, Output::Fan, false, snmp::kFanOffTail},
        {&OutputSwitching::SetFan, 0x80, Output::Fan, true, snmp::kFanOnTail}, // any non-zero byte
        {&OutputSwitching::SetDtr, 1, Output::Dtr, true, snmp::kDtrOnTail},
        {&OutputSwitching::SetDtr, 0, Output::Dtr, false, snmp::kDtrOffTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.on));
        announced.clear();
        (outputs.*c.set)(c.on);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(announced[0].output, c.output);
        EXPECT_EQ(announced[0].on, c.announcedOn);
        EXPECT_FALSE(announced[0].sentBefore) << "announced after the send";
        EXPECT_EQ(unit.receive(), snmp::setRequest("lantern", c.tail));
    }
}

TEST_F(OutputSwitchingEngineTest, ACommandThatCannotBeSentIsAnnouncedAndThrows)
{
    outputs.setCommunity(""); // cannot be sent
    EXPECT_THROW(outputs.SetFan(1), std::invalid_argument);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].on);
    EXPECT_EQ(unit.receive(100ms), std::nullopt);
}

} // namespace
} // namespace qm37
