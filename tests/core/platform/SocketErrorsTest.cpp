// Qt's socket errors as Windows Sockets numbers, and the reason phrase a
// failed socket operation gives.
#include "core/platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

TEST(SocketErrors, QtSocketErrorsAsWindowsSocketsNumbers)
{
    const struct {
        int qtError;
        std::string message;
        int winsock;
    } cases[] = {
        {qtsocket::ConnectionRefusedError, "Connection refused", wsa::ConnectionRefused},
        {qtsocket::RemoteHostClosedError, "The remote host closed the connection",
         wsa::ConnectionReset},
        {qtsocket::HostNotFoundError, "Host not found", wsa::HostNotFound},
        {qtsocket::SocketAccessError, "", wsa::Access},
        {qtsocket::SocketResourceError, "", wsa::TooManyFiles},
        {qtsocket::SocketTimeoutError, "Socket operation timed out", wsa::TimedOut},
        {qtsocket::DatagramTooLargeError, "", wsa::MessageSize},
        {qtsocket::AddressInUseError, "", wsa::AddressInUse},
        {qtsocket::SocketAddressNotAvailableError, "", wsa::AddressNotAvailable},
        // NetworkError by its message; an unknown message is a network down.
        {qtsocket::NetworkError, "Network unreachable", wsa::NetworkUnreachable},
        {qtsocket::NetworkError, "Host unreachable", wsa::HostUnreachable},
        {qtsocket::NetworkError, "Connection timed out", wsa::TimedOut},
        {qtsocket::NetworkError, "network unreachable", wsa::NetworkDown},
        {qtsocket::NetworkError, "", wsa::NetworkDown},
        // Errors without a counterpart.
        {10, "Operation on socket is not supported", wsa::ConnectionAborted},
        {-1, "Unknown error", wsa::ConnectionAborted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qtError) + " " + c.message);
        EXPECT_EQ(winsockErrorFromQtSocketError(c.qtError, c.message), c.winsock);
    }
}

TEST(SocketErrors, ReasonPhraseOfAFailedSocketOperation)
{
    EXPECT_EQ(winsockErrorReason(wsa::ConnectionRefused), "Connection refused (Error #10061)");
    EXPECT_EQ(winsockErrorReason(wsa::TimedOut), "Connection timed out (Error #10060)");
    EXPECT_EQ(winsockErrorReason(12345), "Unknown error (Error #12345)");
}

} // namespace
} // namespace qm37
