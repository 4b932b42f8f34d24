// SPDX-License-Identifier: GPL-3.0-or-later
// The state JSON: every field the hub's entities read, nulls where there is
// nothing to say, and a difference that reads as the readings do.
#include "faces/mqtt/StateMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to sit in the
// namespace of QJsonObject, which these macros open when Qt is built inside one. A failed
// comparison then shows both objects as compact JSON.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

namespace qm37::mqtt
{
namespace
{

// A parse error is recorded without ending the test: fromJson then gives a null document and
// object() an empty object, so the caller's comparison fails as well.
QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

TEST(StateMessageTest, EveryFieldWithABand)
{
    PublishedState state;
    state.sensor1 = 71.3;
    state.sensor2 = 68;
    state.switchOnDifference = 4;
    state.switchOffDifference = 1;
    state.fan = true;
    state.dtr = true;
    state.mode = FanMode::On;
    state.safeState = false;
    // Comparing whole objects makes a missing or an extra key fail too, while key order and the
    // spelling of numbers don't count; the text check below covers the spelling.
    EXPECT_EQ(parsed(stateJson(state)), (QJsonObject{{"sensor1", 71.3},
                                                     {"sensor2", 68},
                                                     {"difference", 3.3},
                                                     {"switch_on_difference", 4},
                                                     {"switch_off_difference", 1},
                                                     {"fan", "ON"},
                                                     {"dtr", "ON"},
                                                     {"mode", "on"},
                                                     {"safe_state", false}}));
    // Written as a person would read it, not 3.299999999999997.
    EXPECT_TRUE(stateJson(state).contains("\"difference\":3.3,")) << stateJson(state).toStdString();
}

TEST(StateMessageTest, NullsBeforeTheFirstReadingAndWithoutABand)
{
    // Both sensors, the switch-off difference, fan and dtr keep their defaults, which must come
    // out as null, null, null, OFF and OFF.
    PublishedState state;
    state.switchOnDifference = -1; // a switch-on difference of 0
    state.mode = FanMode::Off;
    state.safeState = true;
    // The -1 must appear as a number: a negative difference is a real value, and only an unset one
    // becomes null.
    EXPECT_EQ(parsed(stateJson(state)), (QJsonObject{{"sensor1", QJsonValue::Null},
                                                     {"sensor2", QJsonValue::Null},
                                                     {"difference", QJsonValue::Null},
                                                     {"switch_on_difference", -1},
                                                     {"switch_off_difference", QJsonValue::Null},
                                                     {"fan", "OFF"},
                                                     {"dtr", "OFF"},
                                                     {"mode", "off"},
                                                     {"safe_state", true}}));
}

TEST(StateMessageTest, TheDifferenceToAHundredth)
{
    struct Case {
        double sensor1;
        double sensor2;
        // Kept as text because parsing would hide the spelling: 70.004 - 70.005 is about -0.001,
        // which must round to "0" and not "-0".
        const char* written;
    } cases[] = {
        {70, 74.5, "-4.5"},
        {70.004, 70.005, "0"},
        {80.126, 70, "10.13"},
        {-3.5, -10, "6.5"},
    };
    for (const Case& c : cases) {
        PublishedState state;
        state.sensor1 = c.sensor1;
        state.sensor2 = c.sensor2;
        const QByteArray json = stateJson(state);
        // The closing comma pins the end of the number, so 10.13 can't match the start of
        // 10.1300001.
        EXPECT_TRUE(json.contains(QByteArray("\"difference\":") + c.written + ","))
            << c.sensor1 << " - " << c.sensor2 << ": " << json.toStdString();
    }
    // With sensor2 unset, the difference must not be taken against zero, which would give 70.
    PublishedState first;
    first.sensor1 = 70;
    EXPECT_TRUE(stateJson(first).contains("\"difference\":null")) << "needs both readings";
}

} // namespace
} // namespace qm37::mqtt
