// SPDX-License-Identifier: GPL-3.0-or-later
// Whether this process can reach anything beyond this machine.
//
// Loopback addresses never can. Any other address, 0.0.0.0 included, is
// safe to listen on or send to only inside a network namespace whose
// interfaces are all loopback, as tools/private-net makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm37
{

// True for an IPv4 address in 127.0.0.0/8 or the IPv6 address ::1.
bool isLoopbackAddress(const std::string& address);

// True when every network interface this process can see is a loopback
// interface. False where the interfaces cannot be listed.
bool networkIsLoopbackOnly();

// The broadcast address of the network of each IPv4 address of this
// machine's interfaces, up or down, in host order: the address with every
// host bit set (none for a /31 or /32), and the one an interface is set to
// broadcast to where that differs. Empty where they cannot be listed.
std::vector<std::uint32_t> localBroadcastAddresses();

} // namespace qm37
