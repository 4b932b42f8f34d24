// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/NetworkScope.h"

#ifdef _WIN32
// iphlpapi.h needs the socket headers before it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#endif

namespace qm37
{

bool isLoopbackAddress(const std::string& address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

#ifdef _WIN32
// Under wine the adapters are those of the network namespace that wine's
// server runs in, which is where its sockets live too. Any failure to list
// them counts as "not loopback only".
bool networkIsLoopbackOnly()
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    if (rc == ERROR_NO_DATA)
        return true;
    if (rc != NO_ERROR)
        return false;
    for (auto* it = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); it; it = it->Next)
        if (it->IfType != IF_TYPE_SOFTWARE_LOOPBACK)
            return false;
    return true;
}
#else
bool networkIsLoopbackOnly()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool onlyLoopback = true;
    for (ifaddrs* it = list; it; it = it->ifa_next)
        if (!(it->ifa_flags & IFF_LOOPBACK))
            onlyLoopback = false;
    freeifaddrs(list);
    return onlyLoopback;
}
#endif

} // namespace qm37
