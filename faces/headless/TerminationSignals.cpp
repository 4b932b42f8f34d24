// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/headless/TerminationSignals.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#endif

namespace qm37
{

#ifdef _WIN32

bool catchTerminationSignals()
{
    return true;
}

int terminationSignalDescriptor()
{
    return -1;
}

void takeTerminationSignals() {}

#else

namespace
{

// Index 0 is the read end and 1 the write end. At file scope because a signal handler is passed
// nothing but the signal number.
int g_pipe[2] = {-1, -1};
bool g_caught = false;

extern "C" void onTermination(int)
{
    // write() may change errno, and the interrupted code may be about to check its own.
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a burst of signals never holds the handler.
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool setUp()
{
    // The pipe comes before the handlers, which write to it as soon as they are installed.
    if (::pipe(g_pipe) != 0)
        return false;
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The read end needs this too: takeTerminationSignals() reads until nothing is left, and a
    // blocking read would then hang its caller.
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {
    };
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

} // namespace

bool catchTerminationSignals()
{
    // Runs setUp() on the first call only; a failure is remembered as well and not tried again.
    static const bool caught = setUp();
    g_caught = caught;
    return caught;
}

int terminationSignalDescriptor()
{
    return g_caught ? g_pipe[0] : -1;
}

void takeTerminationSignals()
{
    if (!g_caught)
        return;
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

#endif

} // namespace qm37
