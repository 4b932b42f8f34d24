// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/reading/FanControl.h"

#include "core/reading/FanRule.h"

#include <algorithm>
#include <utility>

namespace qm37
{

namespace
{

// Turns readings, and their absence, into fan decisions; it sends no command itself. afterReading
// lets a hold decide first, then the rule with its band, then the minimum time, while whenIdle
// supplies the safe state. The caller reports commands through commandSent, which alone updates
// the state that the band and the minimum time work from. A completed reading also restarts the
// wait for silence and lets the safe state be given again.
const char* onOff(bool on)
{
    return on ? "ON" : "OFF";
}

// Whole seconds, rounded up: a change held back "for 0 s" would read wrong.
long long secondsUp(std::chrono::steady_clock::duration d)
{
    using namespace std::chrono;
    // The cast truncates, so adding just under a second first rounds up: 14.2 s gives 15, while
    // exactly 14 s stays 14.
    return static_cast<long long>(duration_cast<seconds>(d + seconds(1) - nanoseconds(1)).count());
}

} // namespace

FanControl::FanControl(FanOptions options, Clock clock)
    : m_options(options), m_clock(std::move(clock))
{
}

bool FanControl::wantedByRule(float temp1, float temp2, std::uint8_t onDifference) const
{
    const bool onByDifference = fanShouldBeOn(temp1, temp2, onDifference);
    // With an on-difference of 8, an off-difference of 5 and sensor 2 at 20, the fan starts above
    // 27 and, once on, stops at 24 or below. Before the first command the state is empty and
    // counts as not on.
    if (!bandInForce(onDifference) || m_state != true)
        return onByDifference;
    // Once on, it stays on until the difference falls to the off threshold.
    return fanShouldBeOn(temp1, temp2, *m_options.offDifference);
}

void FanControl::setMode(FanMode mode, std::string requester)
{
    m_mode = mode;
    m_requester = std::move(requester);
}

FanControl::Decision FanControl::afterReading(float temp1, float temp2, std::uint8_t onDifference)
{
    const TimePoint now = m_clock();
    m_expectingSince = now;
    m_safeStateSent = false;

    if (m_mode != FanMode::Auto) {
        // A hold is the requester's choice made on purpose; the minimum
        // time guards against the rule's own hesitation, not against that.
        const bool on = m_mode == FanMode::On;
        return {on, std::string("Fan held ") + onOff(on) + " from " + m_requester, Why::Held};
    }
    Decision decision{wantedByRule(temp1, temp2, onDifference), {}, Why::Rule};
    // Without a state there is no earlier switch to measure from, so the first decision is never
    // held back.
    if (m_state && decision.on != *m_state && m_options.minimumSwitch.count() > 0) {
        const auto since = now - m_changedAt;
        if (since < m_options.minimumSwitch) {
            decision.note = std::string("Fan stays ") + onOff(*m_state) + " for another " +
                            std::to_string(secondsUp(m_options.minimumSwitch - since)) +
                            " s: at least " + std::to_string(m_options.minimumSwitch.count()) +
                            " s between switches";
            decision.on = *m_state;
            decision.why = Why::MinimumTime;
        }
    }
    return decision;
}

void FanControl::commandSent(bool on)
{
    // An empty state differs from both values, so the first command starts the minimum time;
    // repeating the same command does not restart it.
    if (m_state != on)
        m_changedAt = m_clock();
    m_state = on;
}

void FanControl::setRepeating(bool on)
{
    // Only the change from off to on restarts the wait; a repeated call with true must not
    // postpone the safe state.
    if (on && !m_repeating)
        m_expectingSince = m_clock();
    m_repeating = on;
}

std::optional<FanControl::Decision> FanControl::whenIdle()
{
    if (m_options.whenReadingsStop == WhenReadingsStop::Keep || !m_repeating || m_safeStateSent)
        return std::nullopt;
    if (m_clock() - m_expectingSince < m_options.readingsStopAfter)
        return std::nullopt;
    m_safeStateSent = true;
    const bool on = m_options.whenReadingsStop == WhenReadingsStop::On;
    return Decision{on,
                    "No reading for " + std::to_string(m_options.readingsStopAfter.count()) +
                        " s: fan switched " + onOff(on) + " until readings resume",
                    Why::SafeState};
}

} // namespace qm37
