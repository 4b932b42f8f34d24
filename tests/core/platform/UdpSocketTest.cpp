// SPDX-License-Identifier: GPL-3.0-or-later
// UdpSocket against real loopback sockets, with single steps made to fail
// through the SocketCalls seam.
#include "core/platform/UdpSocket.h"
#include "core/platform/SocketErrors.h"
#include "tests/core/platform/FaultySocketCalls.h"
#include "tests/support/UdpListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qm37
{
namespace
{

using test::expectClosedAtDefaults;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Runs the action and hands back the what() text of the ESocketException it throws. ADD_FAILURE
// does not end the test, so an action that throws nothing is recorded as a failure and yields an
// empty string, which then fails the caller's comparison too. An exception of another type is not
// caught here.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ESocketException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no ESocketException";
    return {};
}

// GoogleTest builds a new fixture for each test, so recorded steps and planned failures do not
// carry over. The sockets are locals of the test bodies and are destroyed before these members,
// which matters because a socket still open at that point closes itself through calls.
class UdpSocketTest : public ::testing::Test
{
  protected:
    // Must run while the socket is closed, since an open one refuses changed properties, and again
    // after a close, which puts them back to their defaults. Local port "0" leaves the choice of a
    // free port to the system.
    void aimAtListener(UdpSocket& socket)
    {
        socket.setProto("udp");
        socket.setAddr("127.0.0.1");
        socket.setPort(std::to_string(listener.port()));
        socket.setLocalPort("0");
    }

    test::UdpListener listener;
    test::FaultySocketCalls calls;
};

TEST_F(UdpSocketTest, StartsClosedAtItsDefaults)
{
    UdpSocket socket(calls);
    expectClosedAtDefaults(socket);
    EXPECT_TRUE(calls.steps().empty());
}

TEST_F(UdpSocketTest, SendsTheWholeStringAsOneDatagramThenClosesToDefaults)
{
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.open();
    ASSERT_TRUE(socket.isOpen());
    EXPECT_NE(socket.localPort(), "0") << "the bound port is read back";
    EXPECT_EQ(listener.receive(100ms), std::nullopt) << "opening sends nothing";

    // The length is given because the bytes contain zeros: built from the literal alone, the
    // string would end before the third byte and hold 2 bytes instead of 11. The zeros in the
    // middle and at the end must arrive as well.
    const std::string bytes("\x30\x82\x00\x35\x00\x00tail\x00", 11);
    socket.sendStr(bytes);
    EXPECT_EQ(listener.receive(), bytes);

    socket.close();
    expectClosedAtDefaults(socket);
    // No broadcast permission for a unicast destination.
    EXPECT_THAT(calls.steps(), ElementsAre("socket", "bind", "getsockname", "nonblocking", "sendto",
                                           "shutdown", "close"));
}

TEST_F(UdpSocketTest, PropertiesChangeOnlyWhileClosed)
{
    UdpSocket socket(calls);
    aimAtListener(socket);
    const std::string port = socket.port();
    socket.open();

    // The value already held is accepted while open, for every property but
    // LocalPort.
    EXPECT_NO_THROW(socket.setProto("udp"));
    EXPECT_NO_THROW(socket.setAddr("127.0.0.1"));
    EXPECT_NO_THROW(socket.setPort(port));
    EXPECT_EQ(messageOf([&] { socket.setLocalPort(socket.localPort()); }),
              "Cannot change LocalPort if not closed");
    // "0" was the value set before opening, but localPort() now gives the bound port, so this is a
    // real change. The call above passes the current value and is refused just the same.
    EXPECT_EQ(messageOf([&] { socket.setLocalPort("0"); }),
              "Cannot change LocalPort if not closed");
    EXPECT_EQ(messageOf([&] { socket.setProto("tcp"); }), "Cannot change Proto if not closed");
    EXPECT_EQ(messageOf([&] { socket.setAddr("127.0.0.2"); }), "Cannot change Addr if not closed");
    EXPECT_EQ(messageOf([&] { socket.setPort("1"); }), "Cannot change Port if not closed");
    EXPECT_EQ(socket.proto(), "udp");
    EXPECT_EQ(socket.addr(), "127.0.0.1");
    EXPECT_EQ(socket.port(), port);

    // Still sends to where it was opened for.
    socket.sendStr("still here");
    EXPECT_EQ(listener.receive(), "still here");
    socket.close();
    EXPECT_NO_THROW(socket.setLocalPort("0"));
    EXPECT_NO_THROW(socket.setProto("udp"));
}

// The setters take any of these texts without complaint; the check comes in open(). Each row
// spoils one property and leaves the others usable, so the message shows which check refused it.
// "0" is refused as Port but is fine as LocalPort, where it asks for any free port.
TEST_F(UdpSocketTest, RefusesWhatItCannotOpenWithoutCreatingASocket)
{
    const struct {
        const char* proto;
        const char* addr;
        const char* port;
        const char* localPort;
        // Compared as a part of the message, so some rows give only its end.
        const char* expected;
    } cases[] = {
        {"tcp", "127.0.0.1", "161", "0", "Protocol \"tcp\" is not supported"},
        {"udp", "", "161", "0", "Addr is not set"},
        {"udp", "localhost", "161", "0", "\"localhost\" is not a numeric IPv4 address"},
        {"udp", "127.0.0", "161", "0", "is not a numeric IPv4 address"},
        {"udp", "127.0.0.1.1", "161", "0", "is not a numeric IPv4 address"},
        {"udp", "256.0.0.1", "161", "0", "is not a numeric IPv4 address"},
        {"udp", "127.0.0.01", "161", "0", "is not a numeric IPv4 address"},
        {"udp", " 127.0.0.1", "161", "0", "is not a numeric IPv4 address"},
        {"udp", "127.0.0.1", "", "0", "Port is not set"},
        {"udp", "127.0.0.1", "snmp", "0", "Port \"snmp\" is not a port number"},
        {"udp", "127.0.0.1", "0", "0", "is not a port number from 1 to 65535"},
        {"udp", "127.0.0.1", "65536", "0", "is not a port number"},
        {"udp", "127.0.0.1", "-1", "0", "is not a port number"},
        {"udp", "127.0.0.1", "161", "x", "LocalPort \"x\" is not a port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        UdpSocket socket(calls);
        socket.setProto(c.proto);
        socket.setAddr(c.addr);
        socket.setPort(c.port);
        socket.setLocalPort(c.localPort);
        EXPECT_THAT(messageOf([&] { socket.open(); }), HasSubstr(c.expected));
        EXPECT_FALSE(socket.isOpen());
    }
    // Checked once after all the rows: not even the "socket" step was reached by one of them.
    EXPECT_TRUE(calls.steps().empty());
}

// No failure is planned here. The system itself refuses the bind, because the listener already
// holds this port, and its error has to come out as 10048 on every platform. Unlike the other
// failures, the message carries no reason text.
TEST_F(UdpSocketTest, ARealBindFailureNamesTheWinsockNumber)
{
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.setLocalAddr("127.0.0.1");
    socket.setLocalPort(std::to_string(listener.port())); // taken by the listener
    EXPECT_EQ(messageOf([&] { socket.open(); }), "winsock.bind failed, error #10048");
    EXPECT_FALSE(socket.isOpen());
    // The socket exists before bind is tried, so a failed bind has to release it.
    EXPECT_EQ(calls.openHandles(), 0);
}

TEST_F(UdpSocketTest, AFailedOpenReleasesItsSocketAndKeepsTheProperties)
{
    // This step comes after "socket", "bind" and "getsockname", so open() fails with a bound
    // socket in hand and must give it back.
    calls.failStep("nonblocking", wsa::NoBufferSpace);
    UdpSocket socket(calls);
    aimAtListener(socket);
    EXPECT_EQ(messageOf([&] { socket.open(); }),
              "Error 10055 in function WSAAsyncSelect\r\nNo buffer space available");
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(calls.openHandles(), 0);
    EXPECT_EQ(socket.proto(), "udp");
    EXPECT_EQ(socket.addr(), "127.0.0.1");

    // The planned failure was used up by the first attempt. The socket is not aimed again: a
    // failed open keeps the properties, where a close would have reset them.
    socket.open();
    socket.sendStr("second try");
    EXPECT_EQ(listener.receive(), "second try");
}

TEST_F(UdpSocketTest, OpeningTwiceIsRefused)
{
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.open();
    EXPECT_THAT(messageOf([&] { socket.open(); }), HasSubstr("already open"));
    EXPECT_TRUE(socket.isOpen());
    // The second open() stops before it creates another socket, so the first handle is not lost.
    EXPECT_EQ(calls.count("socket"), 1);
}

TEST_F(UdpSocketTest, SendingOnAClosedSocketIsRefused)
{
    UdpSocket socket(calls);
    EXPECT_THAT(messageOf([&] { socket.sendStr("x"); }), HasSubstr("not open"));
    EXPECT_EQ(calls.count("sendto"), 0);
}

// A blocked send is not fatal: the exception reports it, but the socket stays open and the caller
// has to close it. The datagram is dropped, neither queued nor sent later by close().
TEST_F(UdpSocketTest, ASendThatWouldBlockIsReportedAndTheSocketLeftToClose)
{
    calls.failStep("sendto", wsa::WouldBlock);
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.open();
    EXPECT_EQ(messageOf([&] { socket.sendStr("lost"); }),
              "Error 10035 in function TryToSend failed\r\nOperation would block");
    EXPECT_TRUE(socket.isOpen());
    socket.close();
    EXPECT_EQ(calls.count("close"), 1);
    EXPECT_EQ(listener.receive(100ms), std::nullopt);
}

// These five errors mean the socket is of no more use, so sendStr() closes it and resets the
// properties before the exception reaches the caller. With wsa::NotSocket, for example, the
// message is "Error 10038 in function TryToSend failed", then a line break and "Socket operation
// on non-socket".
TEST_F(UdpSocketTest, AnUnusableSocketIsReportedAndClosesItselfOnSend)
{
    for (int error : {wsa::InvalidArgument, wsa::NotSocket, wsa::ConnectionAborted,
                      wsa::ConnectionReset, wsa::NotConnected}) {
        SCOPED_TRACE(error);
        // A new set of calls for each error keeps the counts below to one round. It is declared
        // before the socket so that it outlives it.
        test::FaultySocketCalls faulty;
        faulty.failStep("sendto", error);
        UdpSocket socket(faulty);
        aimAtListener(socket);
        socket.open();
        EXPECT_EQ(messageOf([&] { socket.sendStr("lost"); }),
                  "Error " + std::to_string(error) + " in function TryToSend failed\r\n" +
                      winsockErrorText(error));
        expectClosedAtDefaults(socket);
        EXPECT_EQ(faulty.openHandles(), 0);
        EXPECT_NO_THROW(socket.close());
        EXPECT_EQ(faulty.count("close"), 1) << "the later close does nothing";
    }
    EXPECT_EQ(listener.receive(100ms), std::nullopt);
}

TEST_F(UdpSocketTest, OtherSendErrorsAreReportedAndLeaveTheSocketToClose)
{
    // Not one of the five errors that close the socket, so it is handled like a send that would
    // block.
    calls.failStep("sendto", wsa::NoBufferSpace);
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.open();
    EXPECT_EQ(messageOf([&] { socket.sendStr("x"); }),
              "Error 10055 in function TryToSend failed\r\nNo buffer space available");
    EXPECT_TRUE(socket.isOpen());
    socket.close();
    EXPECT_EQ(calls.openHandles(), 0);
}

TEST_F(UdpSocketTest, CloseIgnoresTheShutdownAndReportsACloseFailureYetEndsClosed)
{
    UdpSocket socket(calls);
    aimAtListener(socket);
    socket.open();
    calls.failStep("shutdown", wsa::NotConnected);
    EXPECT_NO_THROW(socket.close());
    expectClosedAtDefaults(socket);

    // The close above reset the properties, so the socket must be aimed again before it can open.
    aimAtListener(socket);
    socket.open();
    calls.failStep("close", wsa::NotSocket);
    EXPECT_EQ(messageOf([&] { socket.close(); }),
              "Error 10038 in function Disconnect (closesocket)\r\n"
              "Socket operation on non-socket");
    // The exception does not leave the socket half closed: it is back at its defaults and could be
    // opened again.
    expectClosedAtDefaults(socket);
    EXPECT_EQ(calls.openHandles(), 0);
}

TEST_F(UdpSocketTest, DestructionClosesAnOpenSocket)
{
    {
        // The inner block ends the socket's life before the checks, so the one "close" counted
        // comes from the destructor.
        UdpSocket socket(calls);
        aimAtListener(socket);
        socket.open();
    }
    EXPECT_EQ(calls.openHandles(), 0);
    EXPECT_EQ(calls.count("close"), 1);
}

} // namespace
} // namespace qm37
