// SPDX-License-Identifier: GPL-3.0-or-later
// How long to wait before the next attempt to reach the broker: a random
// 1 to 2 s at first, so a fleet restarted with its broker does not return in
// one instant, then twice the wait before, up to a minute.
#pragma once

#include <QRandomGenerator>
#include <algorithm>

namespace qm37::mqtt
{

class Backoff
{
  public:
    static constexpr int kLeastFirstMs = 1000;
    static constexpr int kMostFirstMs = 2000; // exclusive
    static constexpr int kMostMs = 60000;

    // firstMs: the first wait; random in [1 s, 2 s) when not given.
    explicit Backoff(int firstMs = 0) : m_fixedFirst(firstMs) {}

    // The wait before the next attempt.
    int next()
    {
        m_delayMs = m_delayMs == 0 ? first() : std::min(2 * m_delayMs, kMostMs);
        return m_delayMs;
    }

    // After a connection that worked: the next wait is a first one again.
    void reset() { m_delayMs = 0; }

  private:
    int first() const
    {
        return m_fixedFirst > 0 ? m_fixedFirst
                                : QRandomGenerator::global()->bounded(kLeastFirstMs, kMostFirstMs);
    }

    int m_fixedFirst;
    int m_delayMs = 0;
};

} // namespace qm37::mqtt
