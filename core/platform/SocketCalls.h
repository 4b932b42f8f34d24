// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's socket calls, one virtual function per step that
// UdpSocket takes.
//
// UdpSocket goes through this seam for every system call, so a test can make
// any one step fail with a chosen Windows Sockets error number, or count the
// calls, while the other steps still reach the real system. system() gives
// the real calls (Winsock on Windows, BSD sockets elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm37
{

// A native socket: a SOCKET on Windows, a file descriptor elsewhere.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// The outcome of one call: 0 for success, otherwise the Windows Sockets error
// number that made it fail.
struct SocketStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    static SocketStatus success() { return {}; }
    static SocketStatus failure(int winsockError) { return {winsockError}; }
};

class SocketCalls
{
  public:
    virtual ~SocketCalls() = default;

    // An Internet datagram socket for UDP, written to handle on success.
    virtual SocketStatus createUdpSocket(SocketHandle& handle);
    virtual SocketStatus bind(SocketHandle handle, const Ipv4Endpoint& local);
    // The address and port the socket is bound to.
    virtual SocketStatus localName(SocketHandle handle, Ipv4Endpoint& bound);
    // SO_BROADCAST set to 1.
    virtual SocketStatus enableBroadcast(SocketHandle handle);
    virtual SocketStatus makeNonBlocking(SocketHandle handle);
    // One sendto of the whole buffer, without flags. A datagram the system
    // did not take whole counts as a failure.
    virtual SocketStatus sendTo(SocketHandle handle, const char* data, std::size_t size,
                                const Ipv4Endpoint& to);
    virtual SocketStatus shutdownSending(SocketHandle handle);
    // Releases the handle; it is gone afterwards even when this reports a
    // failure.
    virtual SocketStatus close(SocketHandle handle);

    // The real calls. On Windows the first use starts Windows Sockets.
    static SocketCalls& system();
};

} // namespace qm37
