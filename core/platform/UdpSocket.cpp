// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/UdpSocket.h"

#include "core/platform/Ascii.h"
#include "core/platform/Digits.h"
#include "core/platform/SocketErrors.h"
#include "core/platform/Text.h"

#include <optional>

namespace qm37
{

namespace
{

// Sends datagrams to one numeric IPv4 destination, making each system call through a SocketCalls
// object. The settings are kept as text; open() checks them all before it creates a socket, and
// only a complete success stores the handle and the parsed destination that sendStr() uses.
// close(), or a send error that makes the socket unusable, gives up the handle and puts the
// settings back to their defaults. Since the default protocol is "tcp" and open() accepts only
// "udp", the protocol and destination must be set again before each reopening. Failures reach the
// caller as ESocketException.
const char* const kDefaultProto = "tcp";
const char* const kDefaultLocalPort = "0";
const char* const kDefaultLocalAddr = "0.0.0.0";
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// Gives two lines joined by CR LF: error 10013 in setsockopt(SO_BROADCAST) reads "Error 10013 in
// function setsockopt(SO_BROADCAST)", then "Permission denied".
std::string stepFailure(int error, const char* step)
{
    return "Error " + std::to_string(error) + " in function " + step + "\r\n" +
           winsockErrorText(error);
}

} // namespace

UdpSocket::UdpSocket(SocketCalls& calls) : m_calls(calls)
{
    restoreDefaults();
}

UdpSocket::~UdpSocket()
{
    releaseHandleQuietly();
}

// Setting the value already held is allowed while open, as it changes nothing. The local port and
// address setters do not use this check and refuse any assignment while open.
void UdpSocket::requireClosedToChange(const std::string& name, const std::string& current,
                                      const std::string& wanted) const
{
    if (isOpen() && wanted != current)
        throw ESocketException("Cannot change " + name + " if not closed");
}

void UdpSocket::setProto(const std::string& proto)
{
    requireClosedToChange("Proto", m_proto, proto);
    m_proto = proto;
}

void UdpSocket::setAddr(const std::string& addr)
{
    requireClosedToChange("Addr", m_addr, addr);
    m_addr = addr;
}

void UdpSocket::setPort(const std::string& port)
{
    requireClosedToChange("Port", m_port, port);
    m_port = port;
}

void UdpSocket::setLocalPort(const std::string& localPort)
{
    if (isOpen())
        throw ESocketException("Cannot change LocalPort if not closed");
    m_localPort = localPort;
}

void UdpSocket::setLocalAddr(const std::string& localAddr)
{
    if (isOpen())
        throw ESocketException("Cannot change LocalAddr if not closed");
    m_localAddr = localAddr;
}

void UdpSocket::open()
{
    if (isOpen())
        throw ESocketException("Cannot open: the socket is already open");
    // Compared in lower case, so "UDP" is accepted too, while the message quotes the setting as it
    // was given.
    if (ascii::lowered(m_proto) != "udp")
        throw ESocketException("Protocol " + text::quoted(m_proto) +
                               " is not supported: this socket only sends \"udp\"");
    if (m_addr.empty())
        throw ESocketException("Cannot open: Addr is not set");
    const auto destination = parseIpv4(m_addr);
    if (!destination)
        throw ESocketException("Addr " + text::quoted(m_addr) +
                               " is not a numeric IPv4 address (names are not looked up)");
    if (m_port.empty())
        throw ESocketException("Cannot open: Port is not set");
    // The second argument is the lowest port accepted: a destination needs at least 1, while the
    // local port below may be 0, which lets the system choose one.
    const auto port = parsePort(m_port, 1);
    if (!port)
        throw ESocketException("Port " + text::quoted(m_port) +
                               " is not a port number from 1 to 65535 (services are not "
                               "looked up)");
    const auto localAddress = parseIpv4(m_localAddr);
    if (!localAddress)
        throw ESocketException("LocalAddr " + text::quoted(m_localAddr) +
                               " is not a numeric IPv4 address");
    const auto localPort = parsePort(m_localPort, 0);
    if (!localPort)
        throw ESocketException("LocalPort " + text::quoted(m_localPort) +
                               " is not a port number from 0 to 65535");

    // All settings are parsed by now, so a bad one throws before there is a handle to release, and
    // the settings stay as they were for another try.
    SocketHandle handle = kNoSocket;
    if (const SocketStatus s = m_calls.createUdpSocket(handle); !s.ok())
        throw ESocketException(stepFailure(s.error, "Connect (socket)"));

    // From here a failure must not leak the new handle: the socket stays
    // closed unless every step succeeded.
    auto fail = [&](const std::string& message) {
        (void)m_calls.close(handle);
        // Throwing here ends open(), so no step after a failed one runs.
        throw ESocketException(message);
    };
    if (const SocketStatus s = m_calls.bind(handle, {*localAddress, *localPort}); !s.ok())
        fail("winsock.bind failed, error #" + std::to_string(s.error));
    // Asked for after bind because only then is a port chosen by the system known.
    Ipv4Endpoint bound;
    if (const SocketStatus s = m_calls.localName(handle, bound); !s.ok())
        fail("winsock.getsockname failed, error #" + std::to_string(s.error));
    if (*destination == kLimitedBroadcast)
        if (const SocketStatus s = m_calls.enableBroadcast(handle); !s.ok())
            fail(stepFailure(s.error, "setsockopt(SO_BROADCAST)"));
    // With this, a send that finds no buffer space fails at once with WouldBlock instead of
    // holding up the caller.
    if (const SocketStatus s = m_calls.makeNonBlocking(handle); !s.ok())
        fail(stepFailure(s.error, "WSAAsyncSelect"));

    // Members change only after the last step that can fail in the system. A local port of "0" is
    // replaced by the real one, for instance "50123", until the defaults are restored.
    m_handle = handle;
    m_destination = {*destination, *port};
    m_localPort = std::to_string(bound.port);
}

void UdpSocket::sendStr(const std::string& bytes)
{
    if (!isOpen())
        throw ESocketException("Cannot send: the socket is not open");
    // Uses the destination parsed by open(), so no address text is read again for each send.
    const SocketStatus s = m_calls.sendTo(m_handle, bytes.data(), bytes.size(), m_destination);
    if (s.ok())
        return;
    switch (s.error) {
    case wsa::InvalidArgument:
    case wsa::NotSocket:
    case wsa::ConnectionAborted:
    case wsa::ConnectionReset:
    case wsa::NotConnected:
        // The socket is no longer usable: it is closed at once, so the close
        // that follows finds nothing to do.
        releaseHandleQuietly();
        // The error being reported is held in s, so neither the release nor this reset affects the
        // message thrown below.
        restoreDefaults();
        break;
    default:
        // A send that would block included: the datagram would only wait
        // for the close that follows, which discards it.
        break;
    }
    throw ESocketException(stepFailure(s.error, "TryToSend failed"));
}

void UdpSocket::close()
{
    // Closing a socket that is not open is no error, but it still discards settings made for a
    // coming open().
    if (!isOpen()) {
        restoreDefaults();
        return;
    }
    // The member is cleared before the system calls, so the object is already closed if the throw
    // below happens, and the handle, gone even after a failed close, is not closed twice.
    const SocketHandle handle = m_handle;
    m_handle = kNoSocket;
    restoreDefaults();
    (void)m_calls.shutdownSending(handle);
    // Only this result is reported; the one from shutdownSending is dropped, since a datagram
    // socket without a connection may answer that it is not connected.
    if (const SocketStatus s = m_calls.close(handle); !s.ok())
        throw ESocketException(stepFailure(s.error, "Disconnect (closesocket)"));
}

void UdpSocket::restoreDefaults()
{
    // Assigned from new strings: GCC 12's -Wrestrict mistakes assigning a
    // literal into a string that may hold it for an overlapping copy.
    m_proto = std::string(kDefaultProto);
    m_addr.clear();
    m_port.clear();
    m_localPort = std::string(kDefaultLocalPort);
    m_localAddr = std::string(kDefaultLocalAddr);
    m_destination = {};
}

// Ignores both results instead of throwing, because the destructor must not throw and sendStr()
// has its own error to report. The settings are left alone; a caller that wants them reset does so
// itself.
void UdpSocket::releaseHandleQuietly()
{
    if (!isOpen())
        return;
    const SocketHandle handle = m_handle;
    m_handle = kNoSocket;
    (void)m_calls.shutdownSending(handle);
    (void)m_calls.close(handle);
}

} // namespace qm37
