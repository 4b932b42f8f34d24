// SPDX-License-Identifier: GPL-3.0-or-later
// Output commands through real UDP sockets: to a loopback listener, with
// single socket steps failing through the seam, and as real broadcasts inside
// a private network namespace.
#include "core/outputs/SnmpSender.h"
#include "core/outputs/SnmpDatagram.h"
#include "core/platform/SocketErrors.h"
#include "tests/core/platform/FaultySocketCalls.h"
#include "tests/support/Isolation.h"
#include "tests/support/UdpListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

namespace qm37
{
namespace
{

using test::expectClosedAtDefaults;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Sends commands with sendSnmpSet and looks at both ends: the listener shows which bytes really
// arrived, while FaultySocketCalls logs the socket steps, counts open handles and makes a chosen
// step fail. The rule under test is that a command, whether it succeeds or fails in a socket step,
// leaves the socket closed and ready for the next one. The broadcast tests do not use this
// fixture; they set up their own sockets after asking for a private network.
class SnmpSenderTest : public ::testing::Test
{
  protected:
    SnmpDestination toListener() const { return {"127.0.0.1", std::to_string(listener.port())}; }

    // The next command goes through whole: the socket is usable again.
    void expectNextCommandWorks(UdpSocket& sender)
    {
        // The tests that call this send a fan command first, so a DTR command here cannot be
        // confused with a leftover datagram.
        EXPECT_NO_THROW(sendSnmpSet(sender, toListener(), "lantern", snmp::kDtrOnTail));
        EXPECT_EQ(listener.receive(), snmp::setRequest("lantern", snmp::kDtrOnTail));
    }

    test::UdpListener listener;
    test::FaultySocketCalls calls;
    // Declared after calls because it is built on it: members are constructed in this order and
    // destroyed in reverse, so calls outlives the socket.
    UdpSocket socket{calls};
};

TEST_F(SnmpSenderTest, DeliversTheDatagramAndLeavesTheSocketClosedAtDefaults)
{
    sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOnTail);

    const auto received = listener.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), 57u);
    EXPECT_EQ(*received, snmp::setRequest("lantern", snmp::kFanOnTail));
    expectClosedAtDefaults(socket);
    // The full sequence for a plain address; a broadcast address adds a "broadcast" step, which
    // must not appear here.
    EXPECT_THAT(calls.steps(), ElementsAre("socket", "bind", "getsockname", "nonblocking", "sendto",
                                           "shutdown", "close"));
    expectNextCommandWorks(socket);
}

TEST_F(SnmpSenderTest, RepeatedCommandsAreAllSent)
{
    sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOnTail);
    sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOnTail);
    sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOffTail);

    const auto first = listener.receive();
    const auto second = listener.receive();
    const auto third = listener.receive();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, *second);
    // The commands differ only in the last of the 57 bytes, the value: 2 for on, 1 for off.
    EXPECT_EQ(first->substr(0, 56), third->substr(0, 56));
    EXPECT_EQ(first->back(), '\x02');
    EXPECT_EQ(third->back(), '\x01');
    EXPECT_EQ(calls.count("socket"), 3) << "a new socket for every command";
    EXPECT_EQ(calls.openHandles(), 0);
}

TEST_F(SnmpSenderTest, SendsTheCommunitySettingOneByteACharacter)
{
    sendSnmpSet(socket, toListener(), "caf\xC3\xA9", snmp::kDtrOffTail);
    EXPECT_EQ(listener.receive(), snmp::setRequest("caf\xE9", snmp::kDtrOffTail));
}

TEST_F(SnmpSenderTest, ABadCommunityOrTailLeavesTheSocketUntouched)
{
    socket.setProto("udp"); // whatever state the socket is in stays as it is
    EXPECT_THROW(sendSnmpSet(socket, toListener(), "", snmp::kFanOnTail), std::invalid_argument);
    EXPECT_THROW(sendSnmpSet(socket, toListener(), std::string(128, 'c'), snmp::kFanOnTail),
                 std::invalid_argument);
    // This is one valid character, U+20AC, but it lies above U+00FF and has no single-byte form.
    EXPECT_THROW(sendSnmpSet(socket, toListener(), "\xE2\x82\xAC", snmp::kFanOnTail),
                 std::invalid_argument);
    EXPECT_THROW(sendSnmpSet(socket, toListener(), "lantern", "\x02\x02"), std::invalid_argument);
    // No step at all was logged, so community and tail are checked before the socket is closed,
    // set up or opened.
    EXPECT_TRUE(calls.steps().empty());
    EXPECT_EQ(socket.proto(), "udp");
    // Silence is the expected result, so the wait is kept to 100 ms.
    EXPECT_EQ(listener.receive(100ms), std::nullopt);
}

// One socket step made to fail, with the exact exception text it must lead to. sentBeforeFailing
// is true only for "close", which comes after "sendto", so the datagram has already gone out when
// the error is raised.
struct StepFailure {
    const char* step;
    int error;
    const char* message;
    bool sentBeforeFailing;
};

void PrintTo(const StepFailure& f, std::ostream* os)
{
    *os << f.step << " fails with " << f.error;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from SnmpSenderTest.
class SnmpSenderStepFailure : public SnmpSenderTest,
                              public ::testing::WithParamInterface<StepFailure>
{
};

TEST_P(SnmpSenderStepFailure, ReportsTheStepClosesTheSocketAndLetsTheNextCommandThrough)
{
    const StepFailure f = GetParam();
    // The failure has to strike once only: expectNextCommandWorks at the end uses the same calls
    // object without resetting it.
    calls.failStep(f.step, f.error);

    try {
        sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOnTail);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_EQ(std::string(e.what()), f.message);
    }

    if (f.sentBeforeFailing) {
        EXPECT_EQ(listener.receive(), snmp::setRequest("lantern", snmp::kFanOnTail));
    } else {
        EXPECT_EQ(listener.receive(100ms), std::nullopt) << "nothing may be sent";
    }
    // This holds for the "close" case too: even when closing reports an error, the socket must end
    // up closed and at its defaults.
    expectClosedAtDefaults(socket);
    EXPECT_EQ(calls.openHandles(), 0);
    expectNextCommandWorks(socket);
}

// Errors are given by Winsock number, so the expected texts are the same on each platform. The
// number is also part of the test name, because "sendto" occurs four times and names must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    EachStep, SnmpSenderStepFailure,
    ::testing::Values(
        StepFailure{"socket", wsa::TooManyFiles,
                    "Error 10024 in function Connect (socket)\r\nToo many open files", false},
        StepFailure{"bind", wsa::AddressInUse, "winsock.bind failed, error #10048", false},
        StepFailure{"getsockname", wsa::InvalidArgument, "winsock.getsockname failed, error #10022",
                    false},
        StepFailure{"nonblocking", wsa::NoBufferSpace,
                    "Error 10055 in function WSAAsyncSelect\r\nNo buffer space available", false},
        StepFailure{"sendto", wsa::NetworkUnreachable,
                    "Error 10051 in function TryToSend failed\r\nNetwork is unreachable", false},
        StepFailure{"sendto", wsa::Access,
                    "Error 10013 in function TryToSend failed\r\nPermission denied", false},
        // Lost sends are reported too: the label would otherwise show a state
        // the unit never got.
        StepFailure{"sendto", wsa::WouldBlock,
                    "Error 10035 in function TryToSend failed\r\nOperation would block", false},
        StepFailure{"sendto", wsa::ConnectionReset,
                    "Error 10054 in function TryToSend failed\r\nConnection reset by peer", false},
        StepFailure{"close", wsa::NotSocket,
                    "Error 10038 in function Disconnect (closesocket)\r\n"
                    "Socket operation on non-socket",
                    true}),
    [](const auto& test) { return test.param.step + std::to_string(test.param.error); });

TEST_F(SnmpSenderTest, ASocketFoundOpenIsClosedBeforeTheCommand)
{
    socket.setProto("udp");
    socket.setAddr("127.0.0.1");
    socket.setPort(std::to_string(listener.port()));
    socket.open();

    sendSnmpSet(socket, toListener(), "lantern", snmp::kFanOffTail);

    EXPECT_EQ(listener.receive(), snmp::setRequest("lantern", snmp::kFanOffTail));
    // The socket opened by hand went through the same calls object, so a count of 0 shows that its
    // handle was closed as well as the command's own.
    EXPECT_EQ(calls.openHandles(), 0);
    expectClosedAtDefaults(socket);
}

// The real thing: limited broadcast, allowed only where it cannot leave the
// machine.
TEST(SnmpSenderBroadcastTest, FanAndDtrCommandsReachAListenerOnAnyAddress)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    test::UdpListener listener(0, /*anyAddress=*/true);
    test::FaultySocketCalls calls;
    UdpSocket socket(calls);
    const SnmpDestination to{"255.255.255.255", std::to_string(listener.port())};

    for (auto tail : {snmp::kFanOnTail, snmp::kFanOffTail, snmp::kDtrOnTail, snmp::kDtrOffTail}) {
        sendSnmpSet(socket, to, "lantern", tail);
        EXPECT_EQ(listener.receive(), snmp::setRequest("lantern", tail));
    }
    // Permission to broadcast belongs to a single socket, and each of the four commands opens a
    // new one, so it is asked for four times.
    EXPECT_EQ(calls.count("broadcast"), 4);
    expectClosedAtDefaults(socket);
}

TEST(SnmpSenderBroadcastTest, AFailedBroadcastPermissionSendsNothing)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    test::UdpListener listener(0, /*anyAddress=*/true);
    test::FaultySocketCalls calls;
    UdpSocket socket(calls);
    const SnmpDestination to{"255.255.255.255", std::to_string(listener.port())};

    calls.failStep("broadcast", wsa::Access);
    try {
        sendSnmpSet(socket, to, "lantern", snmp::kFanOnTail);
        ADD_FAILURE() << "no exception";
    } catch (const ESocketException& e) {
        EXPECT_STREQ(e.what(), "Error 10013 in function setsockopt(SO_BROADCAST)\r\n"
                               "Permission denied");
    }
    EXPECT_EQ(listener.receive(100ms), std::nullopt);
    // Permission is requested before sending, so its failure must end the command without a
    // "sendto" step.
    EXPECT_EQ(calls.count("sendto"), 0);
    EXPECT_EQ(calls.openHandles(), 0);

    sendSnmpSet(socket, to, "lantern", snmp::kFanOnTail);
    EXPECT_EQ(listener.receive(), snmp::setRequest("lantern", snmp::kFanOnTail));
}

#ifndef _WIN32
// Needs a network namespace of one thread's own, which only Linux has.
TEST(SnmpSenderBroadcastTest, WithoutARouteTheSendReportsAnUnreachableNetwork)
{
    QM37_REQUIRE_PRIVATE_NETWORK();
    // A network namespace of this thread alone, with loopback down and no
    // route at all: what the program meets on a machine without a network.
    std::string message;
    // The worker writes this flag and the message without a lock; they are read only after join(),
    // which orders the accesses.
    bool socketClosed = false;
    std::thread worker([&] {
        // Linux allows this only with CAP_SYS_ADMIN in the current user namespace. A refusal is
        // passed on through message and fails the comparison at the end.
        if (::unshare(CLONE_NEWNET) != 0) {
            message = "unshare failed";
            return;
        }
        // Created after unshare because a socket belongs to the network namespace in which it was
        // opened. It uses the real system calls, so the error comes from the kernel.
        UdpSocket socket;
        try {
            sendSnmpSet(socket, SnmpDestination{}, "lantern", snmp::kFanOffTail);
            message = "sent";
        } catch (const ESocketException& e) {
            message = e.what();
        }
        // Read inside the lambda, since the socket is destroyed when the lambda ends.
        socketClosed = !socket.isOpen();
    });
    worker.join();

    EXPECT_EQ(message, "Error 10051 in function TryToSend failed\r\nNetwork is unreachable");
    EXPECT_TRUE(socketClosed);
}
#endif

} // namespace
} // namespace qm37
