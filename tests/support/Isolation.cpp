// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Isolation.h"

#include "core/platform/NetworkScope.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <cstdlib>
#include <sched.h>
#endif

namespace qm37::test
{

// Holds broadcasting tests to loopback, on Linux by giving the process a network namespace of its
// own.
bool networkIsLoopbackOnly()
{
    // Unqualified, this would call itself without end.
    return qm37::networkIsLoopbackOnly();
}

std::string isolationAdvice()
{
    return "this test broadcasts and runs only in a private network namespace: "
           "run it through ./test or tools/private-net";
}

#if defined(__linux__)
void enterOwnNetwork(int extraFlags)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(unshare(CLONE_NEWNET | extraFlags), 0) << "needs root or a user namespace";
    // A new namespace starts with loopback down and no routes; the link must be up before the
    // route can be added.
    ASSERT_EQ(std::system("ip link set dev lo up && ip route add default dev lo"), 0);
}
#elif defined(_WIN32)
void enterOwnNetwork()
{
    QM37_REQUIRE_PRIVATE_NETWORK();
}
#endif

} // namespace qm37::test
