// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the settings file. The input is
//   address LF port LF D file-text
// where D is one byte, the switch-on difference to write, and file-text is
// what the settings file holds before. The three keys are written as at
// shutdown, first by the text rules alone, one write at a time; then the
// file is read as at start-up, saved and read again.
//
// Properties: the values read back are those written (address and port are
// kept to the 1023 characters a read returns); no value read holds a NUL; the
// community reads the same before and after; each write changes nothing but
// its own key line, or adds lines (the key, and the section when there was
// none) without touching any other line, byte for byte, and keeps a UTF-16
// file UTF-16 of the same byte order; writing the same values again changes
// nothing. These writes, and only these, are refused: a value holding a
// carriage return or a NUL; in a UTF-16 file, a value that is not UTF-8, and
// any write at all when the file has an odd byte count or an unpaired
// surrogate. The file saved holds exactly what the text rules made; a save
// stops at the first refused write and leaves the file as the writes before
// it left it.
#include "core/platform/IniFile.h"
#include "core/platform/IniText.h"
#include "core/settings/Settings.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A UTF-16 file as its code units, after its byte order mark.
struct Utf16File {
    bool bigEndian = false;
    bool wellFormed = true; // an even byte count, every surrogate in a pair
    std::u16string units;
};

std::optional<Utf16File> asUtf16(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 ||
        !((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)))
        return std::nullopt;
    Utf16File file;
    file.bigEndian = byte(0) == 0xFE;
    file.wellFormed = bytes.size() % 2 == 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        file.units += static_cast<char16_t>(file.bigEndian ? byte(i) << 8 | byte(i + 1)
                                                           : byte(i + 1) << 8 | byte(i));
    for (std::size_t i = 0; i < file.units.size(); ++i) {
        const bool high = file.units[i] >= 0xD800 && file.units[i] < 0xDC00;
        const bool low = file.units[i] >= 0xDC00 && file.units[i] < 0xE000;
        if (high && i + 1 < file.units.size() && file.units[i + 1] >= 0xDC00 &&
            file.units[i + 1] < 0xE000)
            ++i;
        else if (high || low)
            file.wellFormed = false;
    }
    return file;
}

// Well-formed UTF-8, by the table of valid byte sequences.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    const auto in = [&](std::size_t at, unsigned lo, unsigned hi) {
        return at < text.size() && static_cast<unsigned char>(text[at]) >= lo &&
               static_cast<unsigned char>(text[at]) <= hi;
    };
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (b <= 0x7F)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
        else if (b == 0xE0)
            length = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if (b == 0xED)
            length = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        else if (b == 0xF0)
            length =
                in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        else if (b >= 0xF1 && b <= 0xF3)
            length =
                in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        else if (b == 0xF4)
            length =
                in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Lines over bytes, or over the code units of a UTF-16 file.
template <typename Char> struct Line {
    std::basic_string_view<Char> content; // without its line end
    std::basic_string_view<Char> ending;  // CR LF, CR, LF, or empty for a last line without one
    bool operator==(const Line&) const = default;
};

template <typename Char> std::vector<Line<Char>> linesOf(std::basic_string_view<Char> text)
{
    std::vector<Line<Char>> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        const std::size_t length =
            text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        lines.push_back({text.substr(start, i - start), text.substr(i, length)});
        i += length - 1;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back({text.substr(start), {}});
    return lines;
}

template <typename Char>
std::basic_string_view<Char> withoutBlanks(std::basic_string_view<Char> text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// text against an ASCII name, in any letter case.
template <typename Char>
bool sameIgnoringCase(std::basic_string_view<Char> text, std::string_view name)
{
    const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(), [&](Char x, char y) {
               return lower(static_cast<std::make_unsigned_t<Char>>(x)) ==
                      lower(static_cast<unsigned char>(y));
           });
}

// "key = ..." in any letter case, blanks around the key allowed.
template <typename Char>
bool isLineOfKey(std::basic_string_view<Char> content, std::string_view key)
{
    const std::size_t equals = content.find('=');
    return equals != std::basic_string_view<Char>::npos &&
           sameIgnoringCase(withoutBlanks(content.substr(0, equals)), key);
}

template <typename Char> bool isSectionHeader(std::basic_string_view<Char> content)
{
    const auto text = withoutBlanks(content);
    return !text.empty() && text.front() == '[';
}

// One write of key took the text from before to after: either it replaced
// one line of that key and nothing else, or it inserted lines (the key, a
// blank line, a section header) at one place, the line before them at most
// gaining the line end it lacked.
template <typename Char>
void checkOneWrite(std::basic_string_view<Char> before, std::basic_string_view<Char> after,
                   std::string_view key)
{
    // A byte order mark in the text is no part of the first line, and stays.
    std::basic_string_view<Char> bom;
    if constexpr (sizeof(Char) == 1)
        bom = "\xEF\xBB\xBF";
    else
        bom = u"\uFEFF";
    if (before.substr(0, bom.size()) == bom) {
        QM37_FUZZ_CHECK(after.substr(0, bom.size()) == bom);
        before.remove_prefix(bom.size());
        after.remove_prefix(bom.size());
    }
    const std::vector<Line<Char>> old = linesOf(before);
    const std::vector<Line<Char>> now = linesOf(after);
    QM37_FUZZ_CHECK(now.size() >= old.size());

    std::size_t prefix = 0;
    while (prefix < old.size() && old[prefix] == now[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;

    if (old.size() == now.size()) {
        QM37_FUZZ_CHECK(prefix + suffix + 1 >= old.size()); // at most one line differs
        if (prefix < old.size()) {
            QM37_FUZZ_CHECK(isLineOfKey(old[prefix].content, key));
            QM37_FUZZ_CHECK(isLineOfKey(now[prefix].content, key));
            QM37_FUZZ_CHECK(old[prefix].ending == now[prefix].ending);
        }
        return;
    }

    // Lines were added. The first old line that differs may be the last line
    // of the file gaining its line end.
    std::size_t kept = prefix;
    if (prefix < old.size() && prefix + suffix < old.size()) {
        QM37_FUZZ_CHECK(prefix == old.size() - 1 && old[prefix].ending.empty() && suffix == 0);
        QM37_FUZZ_CHECK(now[prefix].content == old[prefix].content && !now[prefix].ending.empty());
        kept = prefix + 1;
    }
    QM37_FUZZ_CHECK(kept + suffix == old.size());
    bool keyAdded = false;
    for (std::size_t i = kept; i < now.size() - suffix; ++i) {
        const auto content = now[i].content;
        if (isLineOfKey(content, key)) {
            QM37_FUZZ_CHECK(!keyAdded);
            keyAdded = true;
        } else {
            QM37_FUZZ_CHECK(withoutBlanks(content).empty() || isSectionHeader(content));
        }
    }
    QM37_FUZZ_CHECK(keyAdded);
}

// The same for a whole file: a UTF-16 file stays UTF-16 of its byte order
// and is compared by code units.
void checkOneWrite(std::string_view before, std::string_view after, std::string_view key)
{
    const auto old16 = asUtf16(before);
    if (!old16) {
        checkOneWrite<char>(before, after, key);
        return;
    }
    const auto now16 = asUtf16(after);
    QM37_FUZZ_CHECK(now16 && now16->wellFormed && now16->bigEndian == old16->bigEndian);
    checkOneWrite<char16_t>(old16->units, now16->units, key);
}

bool mustRefuse(std::string_view file, std::string_view value)
{
    if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return true;
    const auto utf16 = asUtf16(file);
    return utf16 && (!utf16->wellFormed || !isUtf8(value));
}

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

const fs::path& settingsPath()
{
    static const fs::path path = qm37::fuzz::scratchFolder("settings") / "QM37ini.txt";
    return path;
}

std::string_view takeLine(std::string_view& rest)
{
    const std::size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    qm37::settings::Stored written;
    written.ipAddress = std::string(takeLine(rest).substr(0, qm37::kIniMaxValueLength));
    written.port = std::string(takeLine(rest).substr(0, qm37::kIniMaxValueLength));
    if (!rest.empty()) {
        written.onDifference = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
    }
    const std::string fileText(rest);

    // The text rules alone: the three writes of shutdown, one at a time, so
    // that each one's change can be checked.
    const struct {
        const char* key;
        std::string value;
    } writes[] = {{"IPAddress", written.ipAddress},
                  {"Port", written.port},
                  {"DifferenceToTurnOn", std::to_string(written.onDifference)}};
    std::string expected = fileText; // what the file must hold after the save
    std::size_t made = 0;
    for (const auto& write : writes) {
        const auto after =
            qm37::ini::writeValue(expected, qm37::settings::kSection, write.key, write.value);
        QM37_FUZZ_CHECK(after.has_value() != mustRefuse(expected, write.value));
        if (!after)
            break; // shutdown stops at the first refused write
        checkOneWrite(expected, *after, write.key);
        expected = *after;
        ++made;
    }

    // The same through the file, as at start-up and shutdown: the save leaves
    // exactly the bytes the text rules made, and a refused write leaves the
    // file as the writes before it left it.
    const fs::path& path = settingsPath();
    qm37::fuzz::writeWholeFile(path, fileText);
    qm37::IniFile ini(path.string());
    const std::string community = qm37::settings::readCommunity(ini);
    const qm37::settings::Stored stored = qm37::settings::readStored(ini);
    QM37_FUZZ_CHECK(!holdsNul(community) && !holdsNul(stored.ipAddress) && !holdsNul(stored.port));
    try {
        qm37::settings::writeStored(ini, written);
        QM37_FUZZ_CHECK(made == std::size(writes));
    } catch (const qm37::IniWriteError&) {
        QM37_FUZZ_CHECK(made < std::size(writes));
        QM37_FUZZ_CHECK(qm37::fuzz::readWholeFile(path) == expected);
        return 0;
    }
    QM37_FUZZ_CHECK(qm37::fuzz::readWholeFile(path) == expected);

    const qm37::settings::Stored read = qm37::settings::readStored(ini);
    QM37_FUZZ_CHECK(read.ipAddress == written.ipAddress);
    QM37_FUZZ_CHECK(read.port == written.port);
    QM37_FUZZ_CHECK(read.onDifference == written.onDifference);
    QM37_FUZZ_CHECK(qm37::settings::readCommunity(ini) == community);

    // The same values written again over the file as the save left it
    // change nothing.
    for (const auto& write : writes)
        QM37_FUZZ_CHECK(qm37::ini::writeValue(expected, qm37::settings::kSection, write.key,
                                              write.value) == expected);
    return 0;
}
