// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/core/outputs/NetSnmpDecoder.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <memory>

namespace qm37::test
{

// Parses the datagram into a net-snmp PDU and copies the fields into plain structs, so the result
// stays valid after the PDU is freed on return. Parsing needs an initialised session but opens no
// connection.
std::optional<DecodedMessage> decodeWithNetSnmp(const std::string& datagram)
{
    netsnmp_session session;
    snmp_sess_init(&session);
    // snmp_parse fills a zeroed PDU; snmp_free_pdu releases it and all it holds.
    std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)> pdu(
        static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu))), &snmp_free_pdu);
    std::string bytes = datagram; // the parser takes a non-const buffer
    if (snmp_parse(nullptr, &session, pdu.get(), reinterpret_cast<u_char*>(bytes.data()),
                   bytes.size()) != 0)
        return std::nullopt;

    DecodedMessage message;
    message.version = pdu->version;
    // The community is counted, not NUL-terminated, so its length must be passed along.
    message.community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
    message.command = pdu->command;
    message.requestId = pdu->reqid;
    message.errorStatus = pdu->errstat;
    message.errorIndex = pdu->errindex;
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
        DecodedBinding binding;
        // Each number gets a dot in front: 1, 3, 6 becomes ".1.3.6".
        for (size_t i = 0; i < v->name_length; ++i)
            binding.oid += "." + std::to_string(v->name[i]);
        binding.type = v->type;
        // val is a union, so integer is read only under the INTEGER tag; other types leave 0.
        if (v->type == ASN_INTEGER && v->val.integer)
            binding.integer = *v->val.integer;
        message.bindings.push_back(binding);
    }
    return message;
}

} // namespace qm37::test
