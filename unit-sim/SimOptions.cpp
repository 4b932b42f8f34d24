// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/SimOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <limits>

namespace qm37::sim
{

namespace
{

// Both bounds are inclusive. Empty text, trailing letters and a number too large for long give
// nothing, just as a value out of range does, so the caller words the one message for all of them.
// Callers cast the result to narrower types and rely on the bounds for that.
std::optional<long> wholeNumber(const QString& text, long low, long high)
{
    bool ok = false;
    const long value = text.toLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Spaces around the number are accepted, so "80, 70" still splits into two good parts. Text that
// is no number, or lies beyond 1000 degrees either way, gives nothing.
std::optional<double> temperature(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || value < -1000 || value > 1000)
        return std::nullopt;
    return value;
}

} // namespace

// Checks run in a fixed order and stop at the first failure: syntax, help, stray arguments, each
// option, then the fleet. Later checks rely on earlier ones, as --readings-step does on
// --readings. The options are returned only once everything has passed, so a half-filled set never
// reaches the caller.
std::optional<SimOptions> parseSimOptions(const QStringList& arguments, QString* error, bool* help)
{
    *help = false;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A simulated Corvus unit for QM37: serves /temper.xml over HTTP and takes the SNMP "
        "commands that switch its fan and DTR outputs.\n"
        "Addresses other than loopback, the SNMP default 0.0.0.0 included, are allowed only "
        "inside a loopback-only network namespace (tools/private-net).\n"
        "With --units, one process serves several units, each with readings of its own on a "
        "loopback address of its own (HTTP and SNMP ports as given), its lines on standard "
        "output after that address; SNMP broadcasts reach every unit.");
    const QCommandLineOption helpOption({"h", "help"}, "Show this help.");
    const QCommandLineOption httpAddress("http-address", "Address of the web server.", "address",
                                         "127.0.0.1");
    const QCommandLineOption httpPort("http-port", "Port of the web server (0: any free port).",
                                      "port", "80");
    const QCommandLineOption snmpAddress("snmp-address", "Address the SNMP side listens on.",
                                         "address", "0.0.0.0");
    const QCommandLineOption snmpPort("snmp-port", "UDP port of the SNMP side (0: any free port).",
                                      "port", "161");
    const QCommandLineOption community("community", "The SNMP write community.", "text",
                                       QString::fromLatin1(defaults::kCommunity));
    const QCommandLineOption readings(
        "readings", "Fixed readings of sensor 1 and sensor 2, deg F, e.g. 80,70.", "t1,t2");
    const QCommandLineOption readingsStep(
        "readings-step",
        "With --readings: each document served moves sensor 1 up and sensor 2 down by this many "
        "deg F, for 20 documents, then back, so that no two documents in a row are the same "
        "(0.1 to 10).",
        "degrees");
    const QCommandLineOption status("status", "Answer the document with this HTTP status.", "code",
                                    "200");
    const QCommandLineOption delay("delay", "Wait this long before each answer.", "ms", "0");
    const QCommandLineOption redirect(
        "redirect", "Answer /temper.xml with 302 Found to this path, and serve the document there.",
        "path");
    const QCommandLineOption chunked("chunked", "Send the document in chunks.");
    const QCommandLineOption closeEarly(
        "close-early", "Send only this many bytes of each answer, then close the connection.",
        "bytes");
    const QCommandLineOption units(
        "units",
        QStringLiteral("Serve this many units (1 to %1), on consecutive loopback addresses.")
            .arg(FleetLayout::kMaxUnits),
        "count");
    const QCommandLineOption firstAddress(
        "first-address", "The first unit's address with --units; the others follow it.", "address",
        "127.0.1.1");
    parser.addOptions({helpOption, httpAddress, httpPort, snmpAddress, snmpPort, community,
                       readings, readingsStep, status, delay, redirect, chunked, closeEarly, units,
                       firstAddress});

    // parse() only reports a failure, where process() would print it and end the program; here the
    // caller decides what to do with the text.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help comes after the syntax check but before any value is looked at: "--help --http-port x"
    // shows the help, while an unknown option beside --help is still an error.
    if (parser.isSet(helpOption)) {
        *help = true;
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = "Unexpected argument: " + parser.positionalArguments().first();
        return std::nullopt;
    }

    SimOptions options;
    // Returns nullopt so that "return fail(...)" sets the message and leaves the function in one
    // statement.
    auto fail = [error](const QString& message) {
        *error = message;
        return std::nullopt;
    };
    // Each pair ties an option to the field it fills. The field is written before it is checked,
    // which does no harm because a failure drops the whole set.
    for (const auto& [option, target] :
         {std::pair{&httpAddress, &options.httpAddress}, {&snmpAddress, &options.snmpAddress}}) {
        *target = parser.value(*option);
        // QHostAddress only parses and looks nothing up, so a host name such as "localhost" is
        // null here and refused. An IPv6 address passes.
        if (QHostAddress(*target).isNull())
            return fail("--" + option->names().first() + " needs an IP address, not \"" + *target +
                        "\"");
    }
    for (const auto& [option, target] :
         {std::pair{&httpPort, &options.httpPort}, {&snmpPort, &options.snmpPort}}) {
        // An option that was not given yields its default text, which goes through the same check.
        // The range makes the cast below lossless: 70000 is refused instead of wrapping to 4464.
        const auto port = wholeNumber(parser.value(*option), 0, 65535);
        if (!port)
            return fail("--" + option->names().first() + " needs a port number from 0 to 65535");
        *target = static_cast<quint16>(*port);
    }
    // The limit counts bytes of UTF-8, not characters, so an accented letter can take two of the
    // 127.
    options.community = parser.value(community).toStdString();
    if (options.community.empty() || options.community.size() > 127)
        return fail("--community needs 1 to 127 bytes");
    if (parser.isSet(readings)) {
        // split keeps empty parts: "80," gives two, the second of which temperature() refuses.
        // "80" and "80,70,60" have the wrong count, which leaves both values empty and ends in the
        // same message.
        const QStringList parts = parser.value(readings).split(',');
        const auto t1 = parts.size() == 2 ? temperature(parts[0]) : std::nullopt;
        const auto t2 = parts.size() == 2 ? temperature(parts[1]) : std::nullopt;
        if (!t1 || !t2)
            return fail("--readings needs two temperatures, e.g. 80,70");
        options.readings = Readings{*t1, *t2};
    }
    if (parser.isSet(readingsStep)) {
        bool ok = false;
        const double step = parser.value(readingsStep).toDouble(&ok);
        // Tested before the number itself, so a step without fixed readings is reported as that
        // even when its value is wrong too. The readings must already be parsed at this point.
        if (!options.readings)
            return fail("--readings-step needs --readings");
        // Written as "not within the range" so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!ok || !(step >= 0.1 && step <= 10))
            return fail("--readings-step needs degrees from 0.1 to 10");
        options.readingsStep = step;
    }
    const auto code = wholeNumber(parser.value(status), 100, 999);
    if (!code)
        return fail("--status needs an HTTP status code from 100 to 999");
    options.faults.status = static_cast<int>(*code);
    // The upper limit is one hour, which fits the int that the timer takes.
    const auto wait = wholeNumber(parser.value(delay), 0, 3600 * 1000);
    if (!wait)
        return fail("--delay needs milliseconds from 0 to 3600000");
    options.faults.delayMs = static_cast<int>(*wait);
    if (parser.isSet(redirect)) {
        options.faults.redirectTo = parser.value(redirect).toStdString();
        // An empty text would mean "no redirect" to the server, and a line break would end the
        // Location header that carries this text, so both are refused.
        if (options.faults.redirectTo.empty() ||
            options.faults.redirectTo.find_first_of("\r\n") != std::string::npos)
            return fail("--redirect needs a path or URL on one line");
    }
    options.faults.chunked = parser.isSet(chunked);
    if (parser.isSet(closeEarly)) {
        // 0 is a valid count: the connection then closes without a byte of the answer. The field
        // is optional so that 0 differs from "not given".
        const auto bytes =
            wholeNumber(parser.value(closeEarly), 0, std::numeric_limits<int>::max());
        if (!bytes)
            return fail("--close-early needs a number of bytes");
        options.faults.closeAfterBytes = static_cast<std::size_t>(*bytes);
    }
    // Without --units the options are complete. --first-address has a default, so only isSet tells
    // whether the user gave it.
    if (!parser.isSet(units)) {
        if (parser.isSet(firstAddress))
            return fail("--first-address needs --units");
        return options;
    }

    FleetLayout fleet;
    // A count of 1 still makes a fleet, whose single unit listens on the first address and not on
    // --http-address.
    const auto count = wholeNumber(parser.value(units), 1, FleetLayout::kMaxUnits);
    if (!count)
        return fail(QStringLiteral("--units needs a number of units from 1 to %1")
                        .arg(FleetLayout::kMaxUnits));
    fleet.units = static_cast<int>(*count);
    // Only the loopback block can hold a whole fleet without configuration:
    // every address in it is this machine's.
    const QHostAddress first(parser.value(firstAddress));
    constexpr quint32 kLowest = (127u << 24) | 1u;  // 127.0.0.1
    constexpr quint32 kHighest = (128u << 24) - 2u; // 127.255.255.254
    // The protocol is tested first because toIPv4Address also converts some IPv6 addresses, and
    // gives 0 for text that is no address.
    if (first.protocol() != QAbstractSocket::IPv4Protocol || first.toIPv4Address() < kLowest ||
        first.toIPv4Address() > kHighest)
        return fail("--first-address needs a loopback address from 127.0.0.1 to "
                    "127.255.255.254, not \"" +
                    parser.value(firstAddress) + "\"");
    fleet.firstAddress = first.toIPv4Address();
    if (kHighest - fleet.firstAddress < static_cast<quint32>(fleet.units - 1))
        return fail(QStringLiteral("--units %1 from %2 runs past 127.255.255.254, the last "
                                   "loopback address")
                        .arg(fleet.units)
                        .arg(first.toString()));
    // Both options have defaults, so their values cannot show a conflict; only an explicit use is
    // refused.
    for (const QCommandLineOption* option : {&httpAddress, &snmpAddress})
        if (parser.isSet(*option))
            return fail("--" + option->names().first() +
                        " cannot be used with --units: each unit listens on its own address "
                        "(see --first-address)");
    // With port 0 each unit would get a free port of its own. --http-port 0 stays allowed, as no
    // broadcast depends on that number.
    if (options.snmpPort == 0)
        return fail("--snmp-port 0 cannot be used with --units: the units share one SNMP port "
                    "number, on which a broadcast reaches them all");
    // Set last, after every fleet check: a value here is what marks a run with several units.
    options.fleet = fleet;
    return options;
}

} // namespace qm37::sim
