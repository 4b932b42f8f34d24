// SPDX-License-Identifier: GPL-3.0-or-later
// A one-shot UDP sender driven through text properties: set Proto, Addr,
// Port and LocalPort, open, send one string as one datagram, close.
//
// Properties change only while the socket is closed (setting the value
// already held is accepted in any state), close() brings them back to their
// defaults, and every failure is an ESocketException whose message carries
// the Windows Sockets error number and its description. Addresses and ports
// are numeric texts; no name or service is ever looked up.
#pragma once

#include "core/platform/SocketCalls.h"

#include <stdexcept>
#include <string>

namespace qm37
{

class ESocketException : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class UdpSocket
{
  public:
    explicit UdpSocket(SocketCalls& calls = SocketCalls::system());
    // Closes the socket if it is open; a failure of that close is dropped.
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void setProto(const std::string& proto);
    void setAddr(const std::string& addr);
    void setPort(const std::string& port);
    // Accepted only while closed, even when the value is unchanged.
    void setLocalPort(const std::string& localPort);
    void setLocalAddr(const std::string& localAddr);

    std::string proto() const { return m_proto; }
    std::string addr() const { return m_addr; }
    std::string port() const { return m_port; }
    // After open(), the port the system actually bound.
    std::string localPort() const { return m_localPort; }
    std::string localAddr() const { return m_localAddr; }
    bool isOpen() const { return m_handle != kNoSocket; }

    // Creates the socket, binds it to LocalAddr:LocalPort, allows broadcast
    // when Addr is 255.255.255.255 and makes it non-blocking. Sends nothing.
    // Only "udp" is supported. A failed open leaves the socket closed with
    // its properties as they were.
    void open();

    // Hands the whole string, zero bytes included, to one sendto addressed to
    // Addr:Port. Every failure is reported, a send that would block included
    // (the datagram is lost). A send that finds the socket unusable (10022,
    // 10038, 10053, 10054, 10057) also closes the socket, so a following
    // close() does nothing.
    void sendStr(const std::string& bytes);

    // Shuts the socket down for sending (result ignored) and closes it, then
    // restores the default properties. On a closed socket only the defaults
    // are restored. The socket is closed afterwards even if this throws.
    void close();

  private:
    void requireClosedToChange(const std::string& name, const std::string& current,
                               const std::string& wanted) const;
    void restoreDefaults();
    void releaseHandleQuietly();

    SocketCalls& m_calls;
    SocketHandle m_handle = kNoSocket;
    Ipv4Endpoint m_destination;
    std::string m_proto;
    std::string m_addr;
    std::string m_port;
    std::string m_localPort;
    std::string m_localAddr;
};

} // namespace qm37
