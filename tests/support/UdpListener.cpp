// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/UdpListener.h"

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm37::test
{

namespace
{

#ifdef _WIN32
using NativeSocket = SOCKET;
// Cast to std::intptr_t this is -1, so m_fd marks "no socket" the same way on both platforms.
const NativeSocket kInvalid = INVALID_SOCKET;
using AddressLength = int;

void startSockets()
{
    // Started once and left running for the process, like the product's own
    // socket calls.
    static const int error = [] {
        // Runs on the first call only; a failure stays in error, so every later listener throws
        // too.
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (error != 0)
        throw std::runtime_error("UdpListener: WSAStartup failed");
}

void closeNative(NativeSocket s)
{
    ::closesocket(s);
}

bool waitReadable(NativeSocket s, std::chrono::milliseconds wait)
{
    WSAPOLLFD p{s, POLLRDNORM, 0};
    // Zero is a timeout and a negative result an error; both count as nothing to read.
    return ::WSAPoll(&p, 1, static_cast<INT>(wait.count())) > 0;
}
#else
using NativeSocket = int;
const NativeSocket kInvalid = -1;
using AddressLength = socklen_t;

void startSockets() {}

void closeNative(NativeSocket s)
{
    ::close(s);
}

bool waitReadable(NativeSocket s, std::chrono::milliseconds wait)
{
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}
#endif

NativeSocket native(std::intptr_t handle)
{
    return static_cast<NativeSocket>(handle);
}

} // namespace

// The std::string must be spelled out: a bare const char* converts to bool more readily than to
// std::string, so this constructor would delegate to itself.
UdpListener::UdpListener(uint16_t port, bool anyAddress)
    : UdpListener(port, std::string(anyAddress ? "0.0.0.0" : "127.0.0.1"))
{
}

// When this constructor throws, the destructor does not run, so each failure after the socket
// exists closes it first.
UdpListener::UdpListener(uint16_t port, const std::string& address)
{
    startSockets();
    const NativeSocket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == kInvalid)
        throw std::runtime_error("UdpListener: socket failed");
    m_fd = static_cast<std::intptr_t>(s);
#ifndef _WIN32
    // On Windows SO_REUSEADDR would let a second socket take the port away
    // from this one; there a fresh port is free anyway.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        closeNative(s);
        m_fd = -1;
        throw std::runtime_error("UdpListener: not an IPv4 address: " + address);
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closeNative(s);
        m_fd = -1;
        throw std::runtime_error("UdpListener: bind failed");
    }
    // With port 0 the system chooses at bind, so the bound address is read back over addr and
    // port() reports the real number.
    AddressLength len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

UdpListener::~UdpListener()
{
    if (m_fd != -1)
        closeNative(native(m_fd));
}

std::optional<std::string> UdpListener::receive(std::chrono::milliseconds wait)
{
    const NativeSocket s = native(m_fd);
    if (!waitReadable(s, wait))
        return std::nullopt;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
    char buffer[65536];
    const auto n = ::recv(s, buffer, sizeof buffer, 0);
    // An empty datagram gives n == 0 and comes back as an empty string, distinct from the nullopt
    // of a timeout or error.
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

} // namespace qm37::test
