// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/Commands.h"

#include <QRegularExpression>

namespace qm37::mqtt
{

namespace
{

// Turns one message on a node's command topics into a typed command, or into a refusal whose text
// quotes the payload. The topic is checked first, then the retained flag, then the payload against
// the words or number that topic takes. Nothing is switched or stored here: the caller gets the
// result and acts on it.
constexpr qsizetype kShownBytes = 40;

// The payload as a log line may show it: printable ASCII as it is, every
// other byte as \xNN (so no payload can start a line of its own), and only
// its start when it is long.
QString shown(const QByteArray& payload)
{
    QString text;
    for (const char c : payload.left(kShownBytes)) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and fail both
        // the range test and the hex form.
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is escaped too, as \x5c, so an escape in the log can't be confused with the
        // same characters sent as text.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += QChar(byte);
        else
            text += QString("\\x%1").arg(byte, 2, 16, QChar('0'));
    }
    if (payload.size() > kShownBytes)
        text += "...";
    return '"' + text + '"';
}

IgnoredCommand invalid(const QByteArray& payload, const QString& topic, const QString& expected)
{
    return {"Ignored " + shown(payload) + " on " + topic + ": not " + expected};
}

} // namespace

std::optional<Command> parseCommand(const NodeTopics& topics, const QString& topic,
                                    const QByteArray& payload, bool retained, int differenceMax)
{
    // Comes before the retained check, so a retained message on some other topic gives no command
    // and no refusal either.
    if (topic != topics.modeSet && topic != topics.differenceSet && topic != topics.dtrSet)
        return std::nullopt;
    if (retained)
        return IgnoredCommand{"Ignored a retained message on " + topic +
                              ": a command counts only when it is sent"};
    if (topic == topics.modeSet) {
        for (const FanMode mode : {FanMode::Auto, FanMode::On, FanMode::Off})
            if (payload == modeWord(mode).toLatin1())
                return ModeCommand{mode};
        return invalid(payload, topic, "auto, on or off");
    }
    if (topic == topics.differenceSet) {
        // Nine digits at most keep toInt() in range: 999999999 still fits a 32-bit int. "5" and
        // "5.00" both give 5; "5.5", "-1" and an empty payload don't match.
        static const QRegularExpression whole("^([0-9]{1,9})(?:\\.0+)?$");
        const auto match = whole.match(QString::fromLatin1(payload));
        if (match.hasMatch()) {
            const int value = match.captured(1).toInt();
            if (value <= differenceMax)
                return DifferenceCommand{value};
        }
        return invalid(payload, topic, QString("a whole number from 0 to %1").arg(differenceMax));
    }
    if (payload == "ON")
        return DtrCommand{true};
    if (payload == "OFF")
        return DtrCommand{false};
    return invalid(payload, topic, "ON or OFF");
}

} // namespace qm37::mqtt
