// SPDX-License-Identifier: GPL-3.0-or-later
// How a TCP connection ended, asked of the system afterwards.
//
// A peer that resets a connection (RST) and one that closes it in order
// (FIN) look alike to a client that only sees its reads end, and Qt reports
// both as "remote host closed" and closes its descriptor at once. The watch
// keeps a duplicate of the connection's descriptor, so the connection's
// final state can still be read once the reads have ended.
#pragma once

#include <cstdint>

namespace qm37
{

class TcpEndWatch
{
  public:
    // Watches the connected TCP socket with this native descriptor (a file
    // descriptor, or a SOCKET on Windows). A negative descriptor, or one the
    // system cannot duplicate, gives a watch that never reports a reset.
    explicit TcpEndWatch(std::intptr_t socket);
    ~TcpEndWatch();
    TcpEndWatch(const TcpEndWatch&) = delete;
    TcpEndWatch& operator=(const TcpEndWatch&) = delete;

    // True when the peer reset the connection. False when it closed it in
    // order, when it is still open, and where the system cannot tell (only
    // Linux tells).
    bool wasReset() const;

  private:
    std::intptr_t m_duplicate = -1;
};

} // namespace qm37
