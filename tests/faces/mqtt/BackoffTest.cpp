// SPDX-License-Identifier: GPL-3.0-or-later
// The wait between attempts to reach the broker: a random first wait, each
// next one twice the last, never above a minute, and a fresh start after a
// connection that worked.
#include "faces/mqtt/Backoff.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qm37::mqtt
{
namespace
{

TEST(BackoffTest, DoublesUpToAMinuteAndStartsAgainAfterAConnection)
{
    Backoff backoff(1500);
    std::vector<int> waits;
    for (int i = 0; i < 9; ++i)
        waits.push_back(backoff.next());
    EXPECT_EQ(waits,
              (std::vector<int>{1500, 3000, 6000, 12000, 24000, 48000, 60000, 60000, 60000}));
    backoff.reset();
    EXPECT_EQ(backoff.next(), 1500);
}

TEST(BackoffTest, TheFirstWaitIsRandomFromOneToTwoSeconds)
{
    std::set<int> firsts;
    for (int i = 0; i < 200; ++i) {
        Backoff backoff;
        const int first = backoff.next();
        EXPECT_GE(first, 1000);
        EXPECT_LT(first, 2000);
        EXPECT_EQ(backoff.next(), 2 * first);
        firsts.insert(first);
    }
    // A fleet that all waited the same would all come back in one instant.
    EXPECT_GT(firsts.size(), 100u);
}

} // namespace
} // namespace qm37::mqtt
