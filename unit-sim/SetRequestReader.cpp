// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/SetRequestReader.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace qm37::sim
{

namespace
{

// Builds the one shape a refused request has: no commands and a reason. The reason must not be
// empty, since accepted() tests only whether the refusal is.
SetRequestVerdict refuse(std::string why)
{
    SetRequestVerdict verdict;
    verdict.refusal = std::move(why);
    return verdict;
}

// The number in the message is not the version's name: 0 on the wire is version 1 and 1 is version
// 2c, so the constants are mapped to the usual names.
std::string versionName(long version)
{
    switch (version) {
    case SNMP_VERSION_1:
        return "1";
    case SNMP_VERSION_2c:
        return "2c";
    case SNMP_VERSION_3:
        return "3";
    default:
        return "number " + std::to_string(version);
    }
}

// Asked only once the command is known not to be a SetRequest, so that one has no case. A kind
// without a name is shown by its number: a GetBulkRequest gives "PDU type 165".
std::string commandName(int command)
{
    switch (command) {
    case SNMP_MSG_GET:
        return "GetRequest";
    case SNMP_MSG_GETNEXT:
        return "GetNextRequest";
    case SNMP_MSG_RESPONSE:
        return "GetResponse";
    case SNMP_MSG_TRAP:
        return "Trap";
    default:
        return "PDU type " + std::to_string(command);
    }
}

std::string typeName(u_char type)
{
    switch (type) {
    case ASN_OCTET_STR:
        return "OCTET STRING";
    case ASN_NULL:
        return "NULL";
    case ASN_OBJECT_ID:
        return "OBJECT IDENTIFIER";
    case ASN_IPADDRESS:
        return "IpAddress";
    case ASN_COUNTER:
        return "Counter";
    case ASN_GAUGE:
        return "Gauge";
    case ASN_TIMETICKS:
        return "TimeTicks";
    default:
        // to_string promotes the byte to int, so the type appears as a number and not as a
        // character: 68 gives "ASN.1 type 68".
        return "ASN.1 type " + std::to_string(type);
    }
}

// Each number gets a dot before it, the first too, so 1, 3, 6 becomes ".1.3.6", the form
// kOutputObjectPrefix has.
std::string dotted(const oid* name, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += '.';
        text += std::to_string(name[i]);
    }
    return text;
}

// Reads the message header and version alone, so that a version-2c or
// version-3 message is named as such instead of reaching the version-1
// parser.
std::optional<long> messageVersion(std::string& bytes)
{
    auto* data = reinterpret_cast<u_char*>(bytes.data());
    size_t length = bytes.size();
    u_char type = 0;
    // On success data points at the first field inside the sequence and length is cut to what
    // remains, which is where the version has to be.
    data = asn_parse_sequence(data, &length, &type, ASN_SEQUENCE | ASN_CONSTRUCTOR, "message");
    if (!data)
        return std::nullopt;
    long version = 0;
    if (!asn_parse_int(data, &length, &type, &version, sizeof version) || type != ASN_INTEGER)
        return std::nullopt;
    return version;
}

} // namespace

SetRequestVerdict readSetRequest(std::string_view datagram, std::string_view writeCommunity)
{
    static const bool quiet = [] {
        // Our refusals say what went wrong; net-snmp's own log lines would
        // only repeat it.
        snmp_disable_log();
        return true;
    }();
    (void)quiet;

    std::string bytes(datagram); // the parsers take a non-const buffer
    // The checks run in a fixed order and the first to fail names the refusal: a version-2c
    // message with the wrong community is reported as a wrong version.
    const std::optional<long> version = messageVersion(bytes);
    if (!version)
        return refuse("malformed: not an SNMP message");
    if (*version != SNMP_VERSION_1)
        return refuse("wrong version: SNMP version " + versionName(*version) +
                      ", only version 1 is accepted");

    netsnmp_session session;
    snmp_sess_init(&session);
    // snmp_free_pdu frees the community and the bindings along with the PDU, on every return
    // below. The memory is zeroed so that pointers the parser has not yet set are null when a
    // failed parse is cleaned up.
    std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)> pdu(
        static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu))), &snmp_free_pdu);
    if (!pdu)
        return refuse("malformed: no memory to read it");
    // The full parse starts from the datagram as received, whatever the first one did to its
    // buffer.
    bytes.assign(datagram);
    if (snmp_parse(nullptr, &session, pdu.get(), reinterpret_cast<u_char*>(bytes.data()),
                   bytes.size()) != 0)
        return refuse("malformed: net-snmp cannot read the message");

    // A view into the PDU's own memory, valid only while pdu lives. Its length comes from the
    // message, so a zero byte inside counts as part of the community; a missing one is compared as
    // empty.
    const std::string_view community(reinterpret_cast<const char*>(pdu->community),
                                     pdu->community ? pdu->community_len : 0);
    if (community != writeCommunity)
        return refuse("wrong community: the request's community is not the write community");
    if (pdu->command != SNMP_MSG_SET)
        return refuse("not a SetRequest: " + commandName(pdu->command));
    if (!pdu->variables)
        return refuse("malformed: a SetRequest without a variable binding");

    static const oid kPrefix[] = {1, 3, 6, 1, 4, 1, 21796, 3, 3, 2, 1, 2};
    constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0];
    SetRequestVerdict verdict;
    for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
        const std::string object = dotted(v->name, v->name_length);
        // The length is tested first: only a name of exactly 13 numbers has an element at index 12
        // to read as the output number. A shorter or longer name, such as one ending in .1.0, does
        // not qualify.
        const bool underOutputs =
            v->name_length == kPrefixLength + 1 &&
            snmp_oid_compare(v->name, kPrefixLength, kPrefix, kPrefixLength) == 0;
        const oid number = underOutputs ? v->name[kPrefixLength] : 0;
        if (number != 1 && number != 2)
            return refuse("unknown object " + object);
        if (v->type != ASN_INTEGER || !v->val.integer)
            return refuse("bad value for " + object + ": " + typeName(v->type) +
                          ", expected INTEGER 1 (off) or 2 (on)");
        const long value = *v->val.integer;
        if (value != 1 && value != 2)
            return refuse("bad value for " + object + ": INTEGER " + std::to_string(value) +
                          ", expected 1 (off) or 2 (on)");
        // Collected only, not applied: a later binding that fails returns a fresh verdict and
        // drops these. Two bindings for the same output are both kept, in the request's order.
        verdict.commands.push_back({number == 1 ? Output::Dtr : Output::Fan, value == 2});
    }
    return verdict;
}

} // namespace qm37::sim
