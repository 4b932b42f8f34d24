#include "tests/support/Isolation.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace qm37::test {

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

std::string isolationAdvice()
{
    return "this test broadcasts and runs only in a private network namespace: "
           "run it through ./test or tools/private-net";
}

} // namespace qm37::test
