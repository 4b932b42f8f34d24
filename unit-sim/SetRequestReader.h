// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an SNMP datagram the way the simulated unit's agent does, with
// net-snmp's own parser: a version-1 SetRequest with the write community that
// writes INTEGER 1 (off) or 2 (on) to the DTR or fan object is accepted;
// anything else is refused with the reason.
#pragma once

#include "unit-sim/UnitModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm37::sim
{

// The objects of the outputs: .1.3.6.1.4.1.21796.3.3.2.1.2 and the output
// number.
inline constexpr std::string_view kOutputObjectPrefix = ".1.3.6.1.4.1.21796.3.3.2.1.2";

struct OutputCommand {
    Output output = Output::Fan;
    bool on = false;
    bool operator==(const OutputCommand&) const = default;
};

struct SetRequestVerdict {
    // What the request sets, in its order; empty when refused.
    std::vector<OutputCommand> commands;
    // Why the request is refused, beginning with the kind of fault ("wrong
    // community", "wrong version", "not a SetRequest", "unknown object",
    // "bad value", "malformed"); empty when accepted.
    std::string refusal;
    bool accepted() const { return refusal.empty(); }
};

// A request is applied whole or not at all, as an SNMP agent applies a Set:
// one unknown object or bad value refuses every binding in it. The community
// is compared byte for byte; refusals never repeat the community received.
SetRequestVerdict readSetRequest(std::string_view datagram, std::string_view writeCommunity);

} // namespace qm37::sim
