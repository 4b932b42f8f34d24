// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/ProcessSetup.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Prepares the process's standard streams and signals at the start and ends it without the usual
// exit steps. Each function stands alone, and what does not apply to a platform is compiled out.
#define QM37_LEAK_CHECK 1
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qm37
{

void openClosedStandardStreams()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means that the descriptor is closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: the lower ones are open by now.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
#endif
}

void ignoreBrokenPipes()
{
#ifndef _WIN32
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

void useParentConsole([[maybe_unused]] bool attach)
{
#ifdef _WIN32
    _set_error_mode(_OUT_TO_STDERR);
    if (!attach)
        return;
    const auto handedOver = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool out = handedOver(STD_OUTPUT_HANDLE);
    const bool err = handedOver(STD_ERROR_HANDLE);
    if ((out && err) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // Only a stream that was not handed over is reopened, so a redirected one keeps its target.
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

void endProcessNow(int status)
{
    // _Exit runs no exit handlers and need not flush, so buffered output is written here.
    std::fflush(nullptr);
#ifdef QM37_LEAK_CHECK
    // The leak check normally runs at exit, which _Exit skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace qm37
