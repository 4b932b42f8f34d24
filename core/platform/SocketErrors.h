// SPDX-License-Identifier: GPL-3.0-or-later
// Socket error numbers as Windows Sockets numbers them.
//
// Messages about socket failures read the same on every platform: the error
// number is the Windows Sockets one (10061 for a refused connection, 10051
// for an unreachable network, ...) and its description is the fixed text
// that goes with it. On POSIX systems the errno value is mapped through one
// table; on Windows the native numbers are used as they are.
#pragma once

#include <string>
#include <string_view>

namespace qm37
{

// The platform's last socket error, as a Windows Sockets number
// (WSAGetLastError on Windows, errno mapped through the table elsewhere).
int lastSocketError();

// The fixed description of a Windows Sockets error number, for instance
// "Connection refused" for 10061. Unknown numbers give "Unknown error".
std::string winsockErrorText(int winsockError);

// How a failed socket operation reads in a reason phrase: the description,
// then " (Error #", the number and ")", for instance
// "Connection refused (Error #10061)".
std::string winsockErrorReason(int winsockError);

// The values of Qt's QAbstractSocket::SocketError, a public enum whose values
// Qt documents; the engine checks at compile time that they still match, so
// the table from them to Windows Sockets numbers can live here, without Qt.
namespace qtsocket
{
inline constexpr int ConnectionRefusedError = 0;
inline constexpr int RemoteHostClosedError = 1;
inline constexpr int HostNotFoundError = 2;
inline constexpr int SocketAccessError = 3;
inline constexpr int SocketResourceError = 4;
inline constexpr int SocketTimeoutError = 5;
inline constexpr int DatagramTooLargeError = 6;
inline constexpr int NetworkError = 7;
inline constexpr int AddressInUseError = 8;
inline constexpr int SocketAddressNotAvailableError = 9;
} // namespace qtsocket

// The Windows Sockets number for a socket error as Qt reports it: its
// QAbstractSocket::SocketError value and its message. Qt folds several causes
// into NetworkError; only its message tells them apart. Errors the table does
// not know give ConnectionAborted (10053).
int winsockErrorFromQtSocketError(int qtError, std::string_view qtMessage);

namespace wsa
{
inline constexpr int Access = 10013;
inline constexpr int InvalidArgument = 10022;
inline constexpr int TooManyFiles = 10024;
inline constexpr int WouldBlock = 10035;
inline constexpr int NotSocket = 10038;
inline constexpr int MessageSize = 10040;
inline constexpr int AddressInUse = 10048;
inline constexpr int AddressNotAvailable = 10049;
inline constexpr int NetworkDown = 10050;
inline constexpr int NetworkUnreachable = 10051;
inline constexpr int ConnectionAborted = 10053;
inline constexpr int ConnectionReset = 10054;
inline constexpr int NoBufferSpace = 10055;
inline constexpr int NotConnected = 10057;
inline constexpr int TimedOut = 10060;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int HostUnreachable = 10065;
inline constexpr int HostNotFound = 11001;
} // namespace wsa

} // namespace qm37
