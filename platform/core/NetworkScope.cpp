/*
 * Decides from an address's text, or from the flags of the interfaces getifaddrs lists, whether
 * traffic stays on loopback.
 */
#include "unit-sim/NetworkScope.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#else
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

namespace qm37::sim
{

bool isLoopbackAddress(const std::string& address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

bool networkIsLoopbackOnly()
{
#ifdef _WIN32
    return false;
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool onlyLoopback = true;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (!(i->ifa_flags & IFF_LOOPBACK))
            onlyLoopback = false;
    freeifaddrs(list);
    return onlyLoopback;
#endif
}

} // namespace qm37::sim
