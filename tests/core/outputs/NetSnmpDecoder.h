// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a datagram with net-snmp's own message parser, the way an SNMP agent
// would, so the tests check our bytes against standard tooling rather than
// against themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm37::test
{

struct DecodedBinding {
    std::string oid; // dotted, with a leading dot: ".1.3.6..."
    int type = 0;    // ASN.1 tag of the value, 0x02 for INTEGER
    long integer = 0;
};

struct DecodedMessage {
    long version = -1; // 0 for SNMP version 1
    std::string community;
    int command = 0; // PDU tag, 0xA3 for SetRequest
    long requestId = 0;
    long errorStatus = -1;
    long errorIndex = -1;
    std::vector<DecodedBinding> bindings;
};

// Nothing when net-snmp refuses the bytes.
std::optional<DecodedMessage> decodeWithNetSnmp(const std::string& datagram);

} // namespace qm37::test
