// SPDX-License-Identifier: GPL-3.0-or-later
// What the hub may ask on a node's command topics: the values taken, and
// everything else ignored with a reason fit for one log line.
#include "faces/mqtt/Commands.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace qm37::mqtt
{

// Each test sends a topic and payload through parse(), which hands parseCommand the topics of node
// n1, and compares the returned optional with a Command or with nullopt. The tables run row by row
// under SCOPED_TRACE, so a failure names its topic and payload. Ignored commands are compared with
// their whole reason, so rewording a reason in the parser breaks these rows. PrintTo shows
// commands in words when a comparison fails; it has to stand outside the unnamed namespace, where
// argument-dependent lookup would not find it.
void PrintTo(const Command& command, std::ostream* out)
{
    // decltype(c) is a const reference, so decay_t has to strip it before is_same_v can match.
    std::visit(
        [out](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Each branch reads a member of its own type, so a plain if would not compile. The
            // last branch takes whatever is left and needs its why.
            if constexpr (std::is_same_v<T, ModeCommand>)
                *out << "mode " << modeWord(c.mode).toStdString();
            else if constexpr (std::is_same_v<T, DifferenceCommand>)
                *out << "difference " << c.difference;
            else if constexpr (std::is_same_v<T, DtrCommand>)
                *out << "dtr " << (c.on ? "ON" : "OFF");
            else
                *out << "ignored: " << c.why.toStdString();
        },
        command);
}

namespace
{

const NodeTopics kTopics("n1");

// The defaults stand for a freshly sent message and a limit of 50.
std::optional<Command> parse(const QString& topic, const QByteArray& payload, bool retained = false,
                             int differenceMax = 50)
{
    return parseCommand(kTopics, topic, payload, retained, differenceMax);
}

TEST(CommandsTest, ValuesTaken)
{
    // A fraction of zeros is still a whole number: "12.000" gives 12. Both ends of the range
    // count, and 60 is taken only because its row raises the limit to 60.
    struct Case {
        QString topic;
        QByteArray payload;
        int differenceMax;
        Command command;
    } cases[] = {
        {"qm37/n1/mode/set", "auto", 50, ModeCommand{FanMode::Auto}},
        {"qm37/n1/mode/set", "on", 50, ModeCommand{FanMode::On}},
        {"qm37/n1/mode/set", "off", 50, ModeCommand{FanMode::Off}},
        {"qm37/n1/difference/set", "5", 50, DifferenceCommand{5}},
        {"qm37/n1/difference/set", "5.0", 50, DifferenceCommand{5}},
        {"qm37/n1/difference/set", "12.000", 50, DifferenceCommand{12}},
        {"qm37/n1/difference/set", "0", 50, DifferenceCommand{0}},
        {"qm37/n1/difference/set", "50", 50, DifferenceCommand{50}},
        {"qm37/n1/difference/set", "60", 60, DifferenceCommand{60}},
        {"qm37/n1/dtr/set", "ON", 50, DtrCommand{true}},
        {"qm37/n1/dtr/set", "OFF", 50, DtrCommand{false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString() + " " + c.payload.toStdString());
        EXPECT_EQ(parse(c.topic, c.payload, false, c.differenceMax), c.command);
    }
}

TEST(CommandsTest, AnythingElseIsIgnoredWithAReason)
{
    // Nothing is trimmed or folded: "on " and "AUTO" fail. The zero byte needs QByteArray's
    // explicit length, or the payload would end at "5" and be valid. A backslash is itself written
    // as \x5c, so typed text cannot pass for an escaped byte.
    struct Case {
        QString topic;
        QByteArray payload;
        QString why;
    } cases[] = {
        {"qm37/n1/mode/set", "AUTO", "Ignored \"AUTO\" on qm37/n1/mode/set: not auto, on or off"},
        {"qm37/n1/mode/set", "", "Ignored \"\" on qm37/n1/mode/set: not auto, on or off"},
        {"qm37/n1/mode/set", "on ", "Ignored \"on \" on qm37/n1/mode/set: not auto, on or off"},
        {"qm37/n1/difference/set", "5.5",
         "Ignored \"5.5\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "51",
         "Ignored \"51\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "-1",
         "Ignored \"-1\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "+5",
         "Ignored \"+5\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "5.",
         "Ignored \"5.\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "5e0",
         "Ignored \"5e0\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", "99999999999",
         "Ignored \"99999999999\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/difference/set", QByteArray("5\0", 2),
         "Ignored \"5\\x00\" on qm37/n1/difference/set: not a whole number from 0 to 50"},
        {"qm37/n1/dtr/set", "on", "Ignored \"on\" on qm37/n1/dtr/set: not ON or OFF"},
        // No payload can write a log line of its own, and a long one is cut.
        {"qm37/n1/dtr/set", "ON\nFan: ON",
         "Ignored \"ON\\x0aFan: ON\" on qm37/n1/dtr/set: not ON or OFF"},
        {"qm37/n1/dtr/set", "\xC3\xA9\\",
         "Ignored \"\\xc3\\xa9\\x5c\" on qm37/n1/dtr/set: not ON or OFF"},
        {"qm37/n1/dtr/set", QByteArray(100, 'x'),
         "Ignored \"" + QString(40, 'x') + "...\" on qm37/n1/dtr/set: not ON or OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString() + " " + c.payload.toStdString());
        EXPECT_EQ(parse(c.topic, c.payload), Command(IgnoredCommand{c.why}));
    }
}

TEST(CommandsTest, ARetainedCommandIsIgnoredHoweverValid)
{
    // These payloads are all valid when freshly sent, so the retained flag alone decides. A broker
    // repeats a retained message to each new subscription, which would replay an old command after
    // a reconnect.
    for (const auto& [topic, payload] : {std::pair<QString, QByteArray>{"qm37/n1/mode/set", "on"},
                                         {"qm37/n1/difference/set", "5"},
                                         {"qm37/n1/dtr/set", "OFF"}})
        EXPECT_EQ(parse(topic, payload, true),
                  Command(IgnoredCommand{"Ignored a retained message on " + topic +
                                         ": a command counts only when it is sent"}));
}

TEST(CommandsTest, OtherTopicsAreNoCommands)
{
    // The payload is a valid mode, so only the topic can rule it out. The one ending in /x shows
    // that a command topic must match whole, not as a prefix.
    for (const QString topic : {"qm37/n1/state", "qm37/n1/availability", "qm37/n2/mode/set",
                                "qm37/n1/mode/set/x", "homeassistant/status"})
        EXPECT_EQ(parse(topic, "on"), std::nullopt) << topic.toStdString();
}

} // namespace
} // namespace qm37::mqtt
