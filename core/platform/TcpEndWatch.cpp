// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/TcpEndWatch.h"

#if defined(__linux__)
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm37
{

#if defined(__linux__)

TcpEndWatch::TcpEndWatch(std::intptr_t socket)
{
    if (socket >= 0)
        m_duplicate = ::fcntl(static_cast<int>(socket), F_DUPFD_CLOEXEC, 0);
}

TcpEndWatch::~TcpEndWatch()
{
    if (m_duplicate >= 0)
        ::close(static_cast<int>(m_duplicate));
}

bool TcpEndWatch::wasReset() const
{
    if (m_duplicate < 0)
        return false;
    // Our duplicate keeps our end open, so a peer that closed in order
    // leaves the connection waiting for our close (CLOSE_WAIT); only a reset
    // takes it straight to CLOSE.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(m_duplicate), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

#else

TcpEndWatch::TcpEndWatch(std::intptr_t) {}
TcpEndWatch::~TcpEndWatch() = default;
bool TcpEndWatch::wasReset() const
{
    return false;
}

#endif

} // namespace qm37
