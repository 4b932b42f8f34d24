// SPDX-License-Identifier: GPL-3.0-or-later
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

#if defined(__linux__)
// Moves this process into a loopback-only network namespace of its own,
// with loopback up and the default route through it, so that broadcasts
// reach only this test's listeners: the tests run side by side. extraFlags
// asks unshare() for further namespaces (CLONE_NEWNS). Only inside
// tools/private-net; a failure is fatal to the test, so call it through
// ASSERT_NO_FATAL_FAILURE.
void enterOwnNetwork(int extraFlags = 0);
#elif defined(_WIN32)
// Under wine, a process cannot enter a namespace: the whole run is inside
// tools/private-net already, and the tests that listen on the unit's port
// take turns there (their ctest RESOURCE_LOCK). This checks it is.
void enterOwnNetwork();
#endif

} // namespace qm37::test

// Use at the top of a test that sends to 255.255.255.255.
#define QM37_REQUIRE_PRIVATE_NETWORK()                                                             \
    do {                                                                                           \
        if (!::qm37::test::networkIsLoopbackOnly())                                                \
            FAIL() << ::qm37::test::isolationAdvice();                                             \
    } while (0)
