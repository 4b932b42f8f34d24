// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's socket errors as Windows Sockets numbers, and the reason phrase a
// failed socket operation gives.
#include "core/platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

// The numbers are written out rather than taken from the wsa constants, so a
// wrong constant fails here.
TEST(SocketErrorsTest, QtSocketErrorsAsWindowsSocketsNumbers)
{
    const struct {
        int qtError;
        std::string message;
        int winsock;
    } cases[] = {
        {qtsocket::ConnectionRefusedError, "Connection refused", 10061}, // WSAECONNREFUSED
        {qtsocket::RemoteHostClosedError, "The remote host closed the connection",
         10054},                                                             // WSAECONNRESET
        {qtsocket::HostNotFoundError, "Host not found", 11001},              // WSAHOST_NOT_FOUND
        {qtsocket::SocketAccessError, "", 10013},                            // WSAEACCES
        {qtsocket::SocketResourceError, "", 10024},                          // WSAEMFILE
        {qtsocket::SocketTimeoutError, "Socket operation timed out", 10060}, // WSAETIMEDOUT
        {qtsocket::DatagramTooLargeError, "", 10040},                        // WSAEMSGSIZE
        {qtsocket::AddressInUseError, "", 10048},                            // WSAEADDRINUSE
        {qtsocket::SocketAddressNotAvailableError, "", 10049},               // WSAEADDRNOTAVAIL
        // NetworkError by its message; an unknown message is a network down.
        {qtsocket::NetworkError, "Network unreachable", 10051},  // WSAENETUNREACH
        {qtsocket::NetworkError, "Host unreachable", 10065},     // WSAEHOSTUNREACH
        {qtsocket::NetworkError, "Connection timed out", 10060}, // WSAETIMEDOUT
        {qtsocket::NetworkError, "network unreachable", 10050},  // WSAENETDOWN
        {qtsocket::NetworkError, "", 10050},
        // Errors without a counterpart.
        {10, "Operation on socket is not supported", 10053}, // WSAECONNABORTED
        {-1, "Unknown error", 10053},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qtError) + " " + c.message);
        EXPECT_EQ(winsockErrorFromQtSocketError(c.qtError, c.message), c.winsock);
    }
}

TEST(SocketErrorsTest, ReasonPhraseOfAFailedSocketOperation)
{
    EXPECT_EQ(winsockErrorReason(10061), "Connection refused (Error #10061)");
    EXPECT_EQ(winsockErrorReason(10060), "Connection timed out (Error #10060)");
    EXPECT_EQ(winsockErrorReason(12345), "Unknown error (Error #12345)");
}

} // namespace
} // namespace qm37
