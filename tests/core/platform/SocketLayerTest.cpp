// SPDX-License-Identifier: GPL-3.0-or-later
// The socket layer against the system's own sockets: error numbers as the
// platform reports them, the banner's version text, and a command that goes
// out as a real broadcast to the SNMP port.
#include "core/outputs/SnmpDatagram.h"
#include "core/outputs/SnmpSender.h"
#include "core/platform/SocketErrors.h"
#include "core/platform/SocketInfo.h"
#include "tests/support/Isolation.h"
#include "tests/support/UdpListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm37
{
namespace
{

using ::testing::StartsWith;

#ifdef _WIN32
using NativeSocket = SOCKET;
using AddressLength = int;
const NativeSocket kInvalid = INVALID_SOCKET;
void closeNative(NativeSocket s)
{
    ::closesocket(s);
}
#else
using NativeSocket = int;
using AddressLength = socklen_t;
const NativeSocket kInvalid = -1;
void closeNative(NativeSocket s)
{
    ::close(s);
}
#endif

// A TCP socket for the test, closed when it goes.
struct TcpSocket {
    TcpSocket() : s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        if (s == kInvalid)
            throw std::runtime_error("socket failed, error " + std::to_string(lastSocketError()));
    }
    ~TcpSocket() { closeNative(s); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    NativeSocket s;
};

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A loopback port that nothing listens on: bound once to learn a free one,
// then released.
uint16_t closedLoopbackPort()
{
    TcpSocket probe;
    sockaddr_in addr = loopback(0);
    if (::bind(probe.s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    AddressLength length = sizeof addr;
    ::getsockname(probe.s, reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
}

class SocketLayerTest : public ::testing::Test
{
  protected:
    // The listener starts Windows Sockets for this process where needed.
    test::UdpListener sockets;
};

TEST_F(SocketLayerTest, ARefusedConnectionIs10061ConnectionRefused)
{
    const uint16_t port = closedLoopbackPort();
    TcpSocket client;
    const sockaddr_in to = loopback(port);
    ASSERT_NE(::connect(client.s, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const int error = lastSocketError();
    EXPECT_EQ(error, wsa::ConnectionRefused);
    EXPECT_EQ(winsockErrorText(error), "Connection refused");
}

TEST_F(SocketLayerTest, VersionTextComesFromTheSocketLayer)
{
#ifdef _WIN32
    // The highest version WSAStartup reports; every Windows since the
    // nineties, and wine, offers 2.2.
    EXPECT_EQ(socketLayerVersion(), "2.2");
    // Asking for it does not stop sockets the program already started.
    EXPECT_NO_THROW(test::UdpListener{});
#else
    EXPECT_THAT(socketLayerVersion(), StartsWith("BSD sockets"));
#endif
}

#ifdef _WIN32
// Only in the Windows run: on Linux the whole-program test listens on port
// 161 in the same namespace and would see these datagrams.
TEST(SocketLayerBroadcastTest, ACommandReachesTheSnmpPortByteForByte)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    test::UdpListener unit(161, /*anyAddress=*/true);
    UdpSocket socket;
    sendSnmpSet(socket, SnmpDestination{}, "lantern", snmp::kFanOnTail);
    const std::string expected("\x30\x82\x00\x35\x02\x01\x00\x04\x07lantern"
                               "\xA3\x82\x00\x25\x02\x02\x5A\x53\x02\x01\x00\x02\x01\x00"
                               "\x30\x82\x00\x17\x30\x82\x00\x13\x06\x0E"
                               "\x2B\x06\x01\x04\x01\x81\xAA\x24\x03\x03\x02\x01\x02"
                               "\x02\x02\x01\x02",
                               57);
    EXPECT_EQ(unit.receive(), expected);
}
#endif

} // namespace
} // namespace qm37
