// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/SocketInfo.h"

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/utsname.h>
#endif

namespace qm37
{

// Asks the system for its socket layer's name or version and formats it as text, keeping nothing
// open afterwards.
std::string socketLayerVersion()
{
#ifdef _WIN32
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(1, 1), &data);
    // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before a
    // successful start. A failed start needs no WSACleanup.
    if (rc != 0)
        throw std::runtime_error("Unable to start Windows Sockets, error #" + std::to_string(rc));
    const unsigned high = data.wHighVersion;
    WSACleanup();
    return std::to_string(high >> 8) + "." + std::to_string((high & 0xFF) & 0x0F);
#else
    utsname info{};
    if (::uname(&info) != 0)
        return "BSD sockets";
    return std::string("BSD sockets (") + info.sysname + " " + info.release + ")";
#endif
}

} // namespace qm37
