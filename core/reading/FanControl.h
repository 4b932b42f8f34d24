// SPDX-License-Identifier: GPL-3.0-or-later
// What the fan is switched to: after each completed reading, and when
// readings stop coming.
//
// By default the fan follows the difference rule on every reading (on when
// sensor 1 - sensor 2 > difference - 1, off otherwise) and nothing else. The
// options add, each only when set: a switching band (once on, the fan turns
// off only when sensor 1 - sensor 2 <= off-difference - 1), a minimum time
// between switches (the opposite change is held back until it has passed),
// and a safe state when no reading has completed for a while in repeat mode.
// A hold from outside (the fan mode on or off) takes the rule's place until
// the mode is auto again; the safe state still comes over it. The fan's
// state is always the last command sent, whatever sent it (a reading, a
// click, a hold, start-up, the safe state).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qm37
{

enum class WhenReadingsStop { Keep, Off, On };

// Who decides the fan after a reading: the rule (auto), or a hold on or off
// asked for from outside.
enum class FanMode { Auto, On, Off };

struct FanOptions {
    // Turn off only at or below this difference less one degree; nothing: the
    // switch-on difference alone decides.
    std::optional<std::uint8_t> offDifference;
    // After the fan's state changes, the opposite change waits this long.
    std::chrono::seconds minimumSwitch{0};
    // What the fan does when no reading has completed for readingsStopAfter
    // while repeat mode is on.
    WhenReadingsStop whenReadingsStop = WhenReadingsStop::Keep;
    std::chrono::seconds readingsStopAfter{60};
};

class FanControl
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    explicit FanControl(FanOptions options = {}, Clock clock = std::chrono::steady_clock::now);

    const FanOptions& options() const { return m_options; }
    // New options; the state last sent and the timing so far stay.
    void setOptions(const FanOptions& options) { m_options = options; }

    // Whether the switching band applies with this switch-on difference: an
    // off-difference is set and stands below it. Otherwise the switch-on
    // difference alone decides.
    bool bandInForce(std::uint8_t onDifference) const
    {
        return m_options.offDifference && onDifference > *m_options.offDifference;
    }

    // Why a decision is what it is.
    enum class Why {
        Rule,        // the difference rule (and the band)
        MinimumTime, // the rule wanted the other state; the minimum time holds this one
        Held,        // the fan mode holds it
        SafeState,   // readings stopped
    };

    struct Decision {
        bool on = false;
        std::string note; // a line for the activity log; empty when none
        Why why = Why::Rule;
    };

    // The fan mode: on or off holds the fan in that state at every reading,
    // whatever the rule and the minimum time say, until auto; requester
    // names who asked, for the log ("Fan held ON from <requester>"). Every
    // control starts in auto. The command a hold needs at once is the
    // caller's to send.
    void setMode(FanMode mode, std::string requester);
    FanMode mode() const { return m_mode; }

    // The command after a completed reading (both values converted).
    Decision afterReading(float temp1, float temp2, std::uint8_t onDifference);

    // A fan command has gone out (or been asked for): the fan's state from now.
    void commandSent(bool on);

    // Repeat mode switched on or off; readings are expected only while on.
    void setRepeating(bool on);

    // Asked while repeat mode is on (a timer): the safe state, once, when no
    // reading has completed for readingsStopAfter; the minimum time between
    // switches never holds it back. Nothing otherwise, and never with Keep.
    std::optional<Decision> whenIdle();

    // The fan's state as last commanded; nothing before the first command.
    std::optional<bool> state() const { return m_state; }

  private:
    bool wantedByRule(float temp1, float temp2, std::uint8_t onDifference) const;

    FanOptions m_options;
    Clock m_clock;
    std::optional<bool> m_state;
    TimePoint m_changedAt{};
    bool m_repeating = false;
    TimePoint m_expectingSince{}; // the last completed reading, or repeat mode's start
    bool m_safeStateSent = false;
    FanMode m_mode = FanMode::Auto;
    std::string m_requester;
};

} // namespace qm37
