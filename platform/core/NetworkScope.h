// Where the simulated unit may listen. Loopback addresses are always fine.
// Any other address, 0.0.0.0 included (the SNMP side binds it to hear the
// broadcasts), only inside a network namespace whose interfaces are all
// loopback, as tools/private-net makes: there the unit is reachable from
// nothing beyond this machine.
#pragma once

#include <string>

namespace qm37::sim
{

// True for an IPv4 address in 127.0.0.0/8 or the IPv6 address ::1.
bool isLoopbackAddress(const std::string& address);

// True when every network interface of this process's namespace is a
// loopback interface. Always false where interfaces cannot be listed.
bool networkIsLoopbackOnly();

} // namespace qm37::sim
