// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/SocketErrors.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace qm37
{

namespace
{

// Brings socket failures from two sources, the platform's last error and Qt's error value with its
// message, to one numbering and turns such a number into text. Each step is a linear search
// through a constant table where the first match wins, with a fixed answer or the unchanged input
// when nothing matches, so an unknown error still gives a usable result. The tables are read-only;
// the one piece of outside state is the system's last-error value, which later system calls may
// overwrite, so it has to be fetched right after the call that failed.
struct Entry {
    int winsock;
    const char* text;
};

// Descriptions as Windows Sockets words them.
constexpr Entry kTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references: cannot splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10091, "Network subsystem is unavailable"},
    {10092, "Winsock version not supported"},
    {10093, "Winsock not yet initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

#ifndef _WIN32
// Several errno values share one number, so the mapping cannot be reversed: EPERM and EACCES both
// give 10013, EMFILE and ENFILE 10024, EPIPE and ECONNRESET 10054. EWOULDBLOCK and EAGAIN are
// equal on some systems and differ on others; both rows give 10035, so it does not matter which
// one matches.
constexpr std::pair<int, int> kFromErrno[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EPERM, 10013},           {EFAULT, 10014},       {EINVAL, 10022},
    {EMFILE, 10024},          {ENFILE, 10024},       {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},        {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
};

// The Windows Sockets number for a POSIX errno value. An errno the table does
// not know is returned unchanged.
int winsockErrorFromErrno(int errnoValue)
{
    for (const auto& [from, to] : kFromErrno)
        if (from == errnoValue)
            return to;
    // An unmapped value keeps its number but has no description: errno 2 stays 2, and
    // winsockErrorReason then words it as "Unknown error (Error #2)".
    return errnoValue;
}
#endif

struct QtEntry {
    int qtError;
    const char* qtMessage; // a part of Qt's message; nullptr matches any message
    int winsock;
};

// Order matters for NetworkError: the row with nullptr matches any message, so it must stay after
// the rows that look for a particular text. Placed first, it would turn "Host unreachable" into
// NetworkDown (10050) instead of HostUnreachable (10065).
constexpr QtEntry kFromQt[] = {
    {qtsocket::ConnectionRefusedError, nullptr, wsa::ConnectionRefused},
    {qtsocket::RemoteHostClosedError, nullptr, wsa::ConnectionReset},
    {qtsocket::HostNotFoundError, nullptr, wsa::HostNotFound},
    {qtsocket::SocketAccessError, nullptr, wsa::Access},
    {qtsocket::SocketResourceError, nullptr, wsa::TooManyFiles},
    {qtsocket::SocketTimeoutError, nullptr, wsa::TimedOut},
    {qtsocket::NetworkError, "Network unreachable", wsa::NetworkUnreachable},
    {qtsocket::NetworkError, "Host unreachable", wsa::HostUnreachable},
    {qtsocket::NetworkError, "Connection timed out", wsa::TimedOut},
    {qtsocket::NetworkError, nullptr, wsa::NetworkDown},
    {qtsocket::AddressInUseError, nullptr, wsa::AddressInUse},
    {qtsocket::SocketAddressNotAvailableError, nullptr, wsa::AddressNotAvailable},
    {qtsocket::DatagramTooLargeError, nullptr, wsa::MessageSize},
};

} // namespace

// Reads the error without clearing it, so the result means something only directly after a failed
// call; a clean-up call made in between can replace the value.
int lastSocketError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return winsockErrorFromErrno(errno);
#endif
}

std::string winsockErrorText(int winsockError)
{
    for (const auto& entry : kTexts)
        if (entry.winsock == winsockError)
            return entry.text;
    return "Unknown error";
}

// The number is appended even when the text is the fallback, so an unlisted error can still be
// identified: 12345 gives "Unknown error (Error #12345)".
std::string winsockErrorReason(int winsockError)
{
    return winsockErrorText(winsockError) + " (Error #" + std::to_string(winsockError) + ")";
}

int winsockErrorFromQtSocketError(int qtError, std::string_view qtMessage)
{
    // A row's text may stand anywhere in qtMessage, but case counts. With qtError 7, a message
    // containing "Connection timed out" gives 10060, while an empty or translated message falls
    // through to the general row and gives 10050.
    for (const auto& entry : kFromQt)
        if (entry.qtError == qtError &&
            (!entry.qtMessage || qtMessage.find(entry.qtMessage) != std::string_view::npos))
            return entry.winsock;
    return wsa::ConnectionAborted;
}

} // namespace qm37
