// Guards for tests that broadcast: they run only where the broadcast cannot
// leave the machine.
#pragma once

#include <string>

namespace qm37::test
{

// True when every network interface of this process's namespace is a
// loopback interface, as inside tools/private-net.
bool networkIsLoopbackOnly();

// The sentence a test prints when it refuses to broadcast.
std::string isolationAdvice();

} // namespace qm37::test

// Use at the top of a test that sends to 255.255.255.255.
#define QM37_REQUIRE_PRIVATE_NETWORK()                                                             \
    do {                                                                                           \
        if (!::qm37::test::networkIsLoopbackOnly())                                                \
            FAIL() << ::qm37::test::isolationAdvice();                                             \
    } while (0)
