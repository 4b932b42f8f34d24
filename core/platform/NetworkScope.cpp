// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/NetworkScope.h"

#ifdef _WIN32
// iphlpapi.h needs the socket headers before it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#endif

#include <algorithm>
#include <vector>

namespace qm37
{

// Tells whether an address or the whole set of visible interfaces is loopback, and collects the
// IPv4 broadcast addresses of this machine. The interface list comes from GetAdaptersAddresses on
// Windows and from getifaddrs elsewhere; both branches share the helpers that compute a broadcast
// address and remove duplicates. Failing to list interfaces gives the cautious answer, false, or
// an empty list.
bool isLoopbackAddress(const std::string& address)
{
    in_addr v4{};
    // inet_pton gives 1 only for a complete dotted IPv4 address, so names and IPv6 text go on to
    // the comparison below.
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

namespace
{

void addBroadcast(std::vector<std::uint32_t>& list, std::uint32_t address, int prefixLength)
{
    // A /31 or /32 network has no broadcast address.
    if (prefixLength < 0 || prefixLength > 30)
        return;
    const std::uint32_t hostBits = prefixLength == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> prefixLength);
    list.push_back(address | hostBits);
}

void sortUnique(std::vector<std::uint32_t>& list)
{
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first. Two
    // addresses in one network give the same broadcast address.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

#ifdef _WIN32
// Under wine the adapters are those of the network namespace that wine's
// server runs in, which is where its sockets live too. Any failure to list
// them counts as "not loopback only".
bool networkIsLoopbackOnly()
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The call sets size to what it needs when the buffer is too small. Adapters can appear
    // between two calls, so it is retried, up to four times in all.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    // No adapters at all means nothing beyond this machine can be reached.
    if (rc == ERROR_NO_DATA)
        return true;
    if (rc != NO_ERROR)
        return false;
    for (auto* it = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); it; it = it->Next)
        if (it->IfType != IF_TYPE_SOFTWARE_LOOPBACK)
            return false;
    return true;
}

std::vector<std::uint32_t> localBroadcastAddresses()
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<std::uint32_t> list;
    if (rc != NO_ERROR)
        return list;
    // The entries and the addresses they point to lie inside buffer, which must not be resized or
    // freed during the walk.
    for (auto* it = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); it; it = it->Next)
        for (auto* unicast = it->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET)
                continue;
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
            addBroadcast(list, ntohl(v4->sin_addr.s_addr), unicast->OnLinkPrefixLength);
        }
    sortUnique(list);
    return list;
}
#else
bool networkIsLoopbackOnly()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool onlyLoopback = true;
    // The loop has no early return, so the list is always freed. Interfaces that are down count as
    // well.
    for (ifaddrs* it = list; it; it = it->ifa_next)
        if (!(it->ifa_flags & IFF_LOOPBACK))
            onlyLoopback = false;
    freeifaddrs(list);
    return onlyLoopback;
}

std::vector<std::uint32_t> localBroadcastAddresses()
{
    std::vector<std::uint32_t> broadcasts;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return broadcasts;
    auto v4 = [](const sockaddr* address) {
        return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    };
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET) {
            const std::uint32_t mask = v4(it->ifa_netmask);
            int prefix = 0;
            while (prefix < 32 && (mask & (0x80000000u >> prefix)))
                ++prefix;
            addBroadcast(broadcasts, v4(it->ifa_addr), prefix);
        }
        // The flag is tested first because on Linux the same field holds the peer's address on a
        // point-to-point link.
        if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr &&
            it->ifa_broadaddr->sa_family == AF_INET)
            broadcasts.push_back(v4(it->ifa_broadaddr));
    }
    freeifaddrs(list);
    sortUnique(broadcasts);
    return broadcasts;
}
#endif

} // namespace qm37
