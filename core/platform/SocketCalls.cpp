// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/SocketCalls.h"

#include "core/platform/SocketErrors.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

#ifdef _WIN32
using NativeSocket = SOCKET;
using SendSize = int;
// Wraps the system's UDP socket calls so that callers see one interface on Windows and POSIX.
// Endpoints are in host byte order and are converted on the way in and out, and each failure comes
// back as a SocketStatus holding the error code. A socket is created first, then set up, bound and
// used through its handle, which the caller closes.
constexpr int kShutdownSending = SD_SEND;

// Windows Sockets is started once for the whole program and stays started;
// the system cleans it up at exit. The result of that one start is kept so
// that every later socket creation reports the same failure.
int winsockStartError()
{
    // A static local is initialized once even when several threads arrive together. WSAStartup
    // returns its error directly, so lastSocketError is not used for it.
    static const int error = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

int closeNative(NativeSocket s)
{
    return ::closesocket(s);
}
#else
using NativeSocket = int;
using SendSize = std::size_t;
constexpr int kShutdownSending = SHUT_WR;
// Named as in Windows Sockets so that the shared code below can test results the same way on both
// systems.
constexpr int SOCKET_ERROR = -1;

int closeNative(NativeSocket s)
{
    return ::close(s);
}
#endif

NativeSocket native(SocketHandle handle)
{
    return static_cast<NativeSocket>(handle);
}

// Converts both fields from host to network order: address 0x7F000001 becomes the bytes 127, 0, 0,
// 1. The rest of the structure is zeroed.
sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(endpoint.port);
    addr.sin_addr.s_addr = htonl(endpoint.address);
    return addr;
}

// Call this directly on a call's result, since another system call in between could replace the
// error that lastSocketError reads.
SocketStatus fromResult(int result)
{
    return result == SOCKET_ERROR ? SocketStatus::failure(lastSocketError())
                                  : SocketStatus::success();
}

} // namespace

SocketStatus SocketCalls::createUdpSocket(SocketHandle& handle)
{
#ifdef _WIN32
    // The library has to be started before the first socket is created. On any failure handle
    // keeps its old value.
    if (int error = winsockStartError())
        return SocketStatus::failure(error);
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return SocketStatus::failure(lastSocketError());
#else
    // SOCK_CLOEXEC keeps a program started from this process from inheriting the socket, which
    // would hold its port open.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        return SocketStatus::failure(lastSocketError());
#endif
    handle = static_cast<SocketHandle>(s);
    return SocketStatus::success();
}

SocketStatus SocketCalls::bind(SocketHandle handle, const Ipv4Endpoint& local)
{
    const sockaddr_in addr = toSockaddr(local);
    return fromResult(
        ::bind(native(handle), reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
}

// After a bind to port 0 this tells which port the system chose. bound is changed only on success.
SocketStatus SocketCalls::localName(SocketHandle handle, Ipv4Endpoint& bound)
{
    sockaddr_in addr{};
#ifdef _WIN32
    int length = sizeof addr;
#else
    socklen_t length = sizeof addr;
#endif
    if (::getsockname(native(handle), reinterpret_cast<sockaddr*>(&addr), &length) == SOCKET_ERROR)
        return SocketStatus::failure(lastSocketError());
    bound.address = ntohl(addr.sin_addr.s_addr);
    bound.port = ntohs(addr.sin_port);
    return SocketStatus::success();
}

SocketStatus SocketCalls::enableBroadcast(SocketHandle handle)
{
#ifdef _WIN32
    const BOOL one = TRUE;
    const char* value = reinterpret_cast<const char*>(&one);
#else
    const int one = 1;
    const void* value = &one;
#endif
    return fromResult(::setsockopt(native(handle), SOL_SOCKET, SO_BROADCAST, value, sizeof one));
}

SocketStatus SocketCalls::makeNonBlocking(SocketHandle handle)
{
#ifdef _WIN32
    u_long on = 1;
    return fromResult(::ioctlsocket(native(handle), FIONBIO, &on));
#else
    // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the others.
    const int flags = ::fcntl(native(handle), F_GETFL);
    if (flags == -1)
        return SocketStatus::failure(lastSocketError());
    return fromResult(::fcntl(native(handle), F_SETFL, flags | O_NONBLOCK));
#endif
}

SocketStatus SocketCalls::sendTo(SocketHandle handle, const char* data, std::size_t size,
                                 const Ipv4Endpoint& to)
{
    const sockaddr_in addr = toSockaddr(to);
    const auto sent = ::sendto(native(handle), data, static_cast<SendSize>(size), 0,
                               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // A failure is negative, so it is handled before the count is converted to an unsigned type
    // below.
    if (sent < 0)
        return SocketStatus::failure(lastSocketError());
    // A datagram socket takes all of it or nothing; a short count would mean
    // a cut datagram on the wire, which must not pass as success.
    if (static_cast<std::size_t>(sent) != size)
        return SocketStatus::failure(wsa::MessageSize);
    return SocketStatus::success();
}

SocketStatus SocketCalls::shutdownSending(SocketHandle handle)
{
    return fromResult(::shutdown(native(handle), kShutdownSending));
}

// The number can be given to a new socket once closed, so the caller must not use the handle
// again.
SocketStatus SocketCalls::close(SocketHandle handle)
{
    return fromResult(closeNative(native(handle)));
}

SocketCalls& SocketCalls::system()
{
    // Created at the first call and shared by all callers, who get a reference and do not own it.
    static SocketCalls calls;
    return calls;
}

} // namespace qm37
