// Line-preserving INI reader and writer; see IniFile.h.
#include "core/platform/IniFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace fs = std::filesystem;

IniWriteError::IniWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName)
{
}

namespace
{

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

// Names arrive as UTF-8; on Windows a plain std::string would be taken as
// the ANSI code page.
fs::path toPath(const std::string& name)
{
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

// Bytes of the UTF-8 character starting at pos; a malformed sequence counts
// byte by byte, so the cut below never runs away on bad input.
std::size_t utf8CharLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    if (pos + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Cuts to kIniMaxValueLength characters without splitting a character.
std::string_view cutToMaxLength(std::string_view text)
{
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < text.size() && count < kIniMaxValueLength; ++count)
        pos += utf8CharLength(text, pos);
    return text.substr(0, pos);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), or nothing.
std::optional<std::u32string> decodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8CharLength(text, pos);
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (length == 1 && lead >= 0x80)
            return std::nullopt;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        for (std::size_t i = 1; i < length; ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out += c;
        pos += length;
    }
    return out;
}

// How a settings file stores its text. Windows reads a file that begins
// with a UTF-16 byte order mark as UTF-16 of that byte order and writes it
// back the same way; any other file is read byte by byte.
enum class Encoding { Bytes, Utf16Le, Utf16Be };

struct DecodedFile {
    Encoding encoding = Encoding::Bytes;
    std::string text; // UTF-8 without the UTF-16 byte order mark, or the bytes as stored
    // False for UTF-16 with an odd byte count or an unpaired surrogate: it
    // still reads (a U+FFFD stands for a stray surrogate, a last odd byte
    // is dropped), but a rewrite could not give the same bytes back.
    bool reversible = true;
};

DecodedFile decodeFile(std::string bytes)
{
    DecodedFile file;
    const bool le = bytes.substr(0, 2) == kUtf16LeBom;
    if (!le && bytes.substr(0, 2) != kUtf16BeBom) {
        file.text = std::move(bytes);
        return file;
    }
    file.encoding = le ? Encoding::Utf16Le : Encoding::Utf16Be;
    file.reversible = bytes.size() % 2 == 0;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(le ? a | (b << 8) : (a << 8) | b);
    };
    file.text.reserve(units * 3 / 2);
    for (std::size_t i = 1; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            appendUtf8(file.text,
                       0x10000 + ((char32_t{u} - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(file.text, 0xFFFD);
            file.reversible = false;
        } else {
            appendUtf8(file.text, u);
        }
    }
    return file;
}

// text in the file's encoding, or nothing when text is not UTF-8 and the
// file is UTF-16.
std::optional<std::string> encodeFile(std::string text, Encoding encoding)
{
    if (encoding == Encoding::Bytes)
        return text;
    const auto codePoints = decodeUtf8(text);
    if (!codePoints)
        return std::nullopt;
    const bool le = encoding == Encoding::Utf16Le;
    std::string bytes(le ? kUtf16LeBom : kUtf16BeBom);
    bytes.reserve(2 + 2 * codePoints->size());
    auto put = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        bytes += le ? low : high;
        bytes += le ? high : low;
    };
    for (const char32_t c : *codePoints) {
        if (c < 0x10000) {
            put(c);
        } else {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

enum class LineKind { Other, Section, Key };

struct Line {
    std::string_view content; // without its line end
    std::string_view ending;  // "\r\n", "\r", "\n" or empty for a last line without one
    LineKind kind = LineKind::Other;
    std::string_view name;      // section or key name, blanks trimmed
    std::size_t valueStart = 0; // in content: first character after "=" and its blanks
    std::string_view value;     // raw value, blanks trimmed, quotes still on
};

Line parseLine(std::string_view content, std::string_view ending)
{
    Line line;
    line.content = content;
    line.ending = ending;
    const std::string_view text = trimmed(content);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return line;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trimmed(text.substr(1, close - 1));
        }
        return line;
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos)
        return line;
    line.name = trimmed(content.substr(0, equals));
    if (line.name.empty())
        return line;
    line.kind = LineKind::Key;
    line.valueStart = equals + 1;
    while (line.valueStart < content.size() && isBlank(content[line.valueStart]))
        ++line.valueStart;
    line.value = trimmed(content.substr(line.valueStart));
    return line;
}

struct Document {
    std::string_view bom;
    std::vector<Line> lines;
};

Document parseDocument(std::string_view text)
{
    Document doc;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        doc.bom = text.substr(0, kUtf8Bom.size());
        text.remove_prefix(kUtf8Bom.size());
    }
    // Lines end at CR LF, a lone CR or a lone LF; LF CR is two line ends.
    // The next CR and the next LF are each looked for only once passed, so
    // that the search stays one quick pass over a file of many lines.
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    for (std::size_t pos = 0; pos < text.size();) {
        if (cr < pos)
            cr = text.find('\r', pos);
        if (lf < pos)
            lf = text.find('\n', pos);
        const std::size_t brk = std::min(cr, lf);
        const std::string_view content = text.substr(pos, brk - pos);
        std::string_view ending;
        if (brk != std::string_view::npos)
            ending = text.substr(brk, cr == brk && lf == brk + 1 ? 2 : 1);
        doc.lines.push_back(parseLine(content, ending));
        pos += content.size() + ending.size();
    }
    return doc;
}

struct KeyLocation {
    std::optional<std::size_t> keyLine;     // the line holding the key
    std::optional<std::size_t> sectionLast; // last key line of the section, else its header
};

// Like the Windows functions: the first matching key in the first section of
// that name that holds it.
KeyLocation locate(const Document& doc, std::string_view section, std::string_view key)
{
    KeyLocation found;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == LineKind::Section) {
            const bool matches = equalsIgnoringCase(line.name, section);
            inFirstSection = matches && !found.sectionLast;
            if (inFirstSection)
                found.sectionLast = i;
            inSection = matches;
        } else if (line.kind == LineKind::Key && inSection) {
            if (inFirstSection)
                found.sectionLast = i;
            if (equalsIgnoringCase(line.name, key)) {
                found.keyLine = i;
                return found;
            }
        }
    }
    return found;
}

// The value as a read returns it: without its enclosing quotes, ending at a
// NUL, cut to the longest value returned.
std::string unquoted(std::string_view value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back())
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, value.find('\0'));
    return std::string(cutToMaxLength(value));
}

// Quotes a value that would not read back as itself otherwise: one with
// blanks at either end, or one that is itself enclosed in matching quotes.
std::string quotedForWriting(std::string_view value)
{
    const bool needsQuotes =
        !value.empty() &&
        (isBlank(value.front()) || isBlank(value.back()) ||
         (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    return needsQuotes ? '"' + std::string(value) + '"' : std::string(value);
}

// A line break would split the line, and a read would end a value at a NUL.
bool hasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validName(std::string_view name, bool isSection)
{
    if (name.empty() || name != trimmed(name) || hasLineBreakOrNul(name))
        return false;
    if (isSection)
        return name.find(']') == std::string_view::npos;
    return name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
}

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> readAll(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

bool writableByBits(const fs::path& path)
{
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    if (ec)
        return false;
    const auto anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((perms & anyWrite) == fs::perms::none)
        return false;
#ifndef _WIN32
    // Also honour ownership for ordinary users; root passes here, which is
    // why the bits are checked above as well.
    if (::access(path.c_str(), W_OK) != 0)
        return false;
#endif
    return true;
}

std::FILE* createExclusive(const fs::path& path)
{
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

bool flushToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

fs::path temporaryBeside(const fs::path& target)
{
    static std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(random()));
    fs::path temp = target;
    temp += suffix;
    return temp;
}

// Writes text to a new file beside target, then renames it over target, so
// target is either the old file or the whole new one.
// What a replacement keeps of the file it replaces.
struct Kept {
    fs::perms perms;
#ifndef _WIN32
    uid_t owner;
    gid_t group;
#endif
};

void replaceAtomically(const fs::path& target, const std::string& text,
                       const std::optional<Kept>& kept, const std::string& fileName)
{
    std::FILE* file = nullptr;
    fs::path temp;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temp = temporaryBeside(target);
        file = createExclusive(temp);
    }
    if (!file)
        throw IniWriteError(fileName);

#ifndef _WIN32
    // The owner and group stay where the system allows it (root may give
    // the file back to its owner; others may at most keep a group of
    // theirs); a refusal leaves the new file ours, which is no reason not
    // to save.
    if (kept)
        (void)::fchown(::fileno(file), kept->owner, kept->group);
#endif
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = flushToDisk(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (ok && kept) {
        fs::permissions(temp, kept->perms, fs::perm_options::replace, ec);
        ok = !ec;
    }
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
        throw IniWriteError(fileName);
    }
}

} // namespace

std::optional<int32_t> parseIniInteger(std::string_view text)
{
    bool hex = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    } else {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (!text.empty() && text.front() == '$') {
            hex = true;
            text.remove_prefix(1);
        }
    }
    if (hex) {
        if (text.empty())
            return std::nullopt;
        uint64_t value = 0;
        for (char c : text) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<uint64_t>(digit);
            if (value > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    const int64_t limit = negative ? int64_t{std::numeric_limits<int32_t>::max()} + 1
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

IniFile::IniFile(std::string fileName) : m_fileName(std::move(fileName)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    const auto text = readAll(toPath(m_fileName));
    if (!text)
        return std::string(defaultValue);
    const DecodedFile file = decodeFile(std::move(*text));
    const Document doc = parseDocument(file.text);
    const KeyLocation where = locate(doc, section, key);
    if (!where.keyLine)
        return std::string(defaultValue);
    return unquoted(doc.lines[*where.keyLine].value);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const
{
    return parseIniInteger(readString(section, key, "")).value_or(defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!validName(section, true) || !validName(key, false) || hasLineBreakOrNul(value))
        throw IniWriteError(m_fileName);

    fs::path target = toPath(m_fileName);
    std::error_code ec;
    // A link to a regular file is written through to the file it names (a
    // settings file kept in a folder of its own, linked here); a link to
    // anything else, or to nothing, is not followed.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec)
            throw IniWriteError(m_fileName);
    }

    std::string oldText;
    std::optional<Kept> kept;
    const auto status = fs::status(target, ec);
    // Only a regular file is ever replaced: never a device, a FIFO, a
    // socket or a folder.
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw IniWriteError(m_fileName);
    if (fs::is_regular_file(status)) {
        // The rename below would replace even a read-only file, so check first.
        if (!writableByBits(target))
            throw IniWriteError(m_fileName);
        auto text = readAll(target);
        if (!text)
            throw IniWriteError(m_fileName); // never replace what could not be read
        oldText = std::move(*text);
#ifdef _WIN32
        kept = Kept{status.permissions()};
#else
        struct stat info {
        };
        if (::stat(target.c_str(), &info) != 0)
            throw IniWriteError(m_fileName);
        kept = Kept{status.permissions(), info.st_uid, info.st_gid};
#endif
    }
#ifndef _WIN32
    // A read-only folder; root could still create files in it. Windows marks
    // folders read-only for other reasons, so this applies to POSIX only.
    if (const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        fs::is_directory(folder, ec) && !writableByBits(folder))
        throw IniWriteError(m_fileName);
#endif

    const DecodedFile file = decodeFile(std::move(oldText));
    if (!file.reversible)
        throw IniWriteError(m_fileName); // the lines kept could not be kept byte for byte
    const Document doc = parseDocument(file.text);
    std::string_view eol;
    for (const Line& line : doc.lines)
        if (!line.ending.empty()) {
            eol = line.ending;
            break;
        }
    if (eol.empty()) {
#ifdef _WIN32
        eol = "\r\n";
#else
        eol = "\n";
#endif
    }

    const std::string encoded = quotedForWriting(value);
    const KeyLocation where = locate(doc, section, key);
    std::string newText(doc.bom);
    newText.reserve(file.text.size() + key.size() + encoded.size() + section.size() + 8);
    // Added lines end as the line before them does, or with eol after a last
    // line that had no line end, which then gets one too. So a lone CR is
    // only ever followed by a line that does not begin with LF, and never
    // pairs up with it into a CR LF.
    auto endAfter = [&](const Line& line) {
        if (line.ending.empty())
            newText.append(eol);
        return line.ending.empty() ? eol : line.ending;
    };
    auto appendNewKey = [&](std::string_view end) {
        newText.append(key).append("=").append(encoded).append(end);
    };
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (where.keyLine == i) {
            newText.append(line.content.substr(0, line.valueStart)).append(encoded);
            newText.append(line.ending);
            continue;
        }
        newText.append(line.content).append(line.ending);
        if (!where.keyLine && where.sectionLast == i)
            appendNewKey(endAfter(line));
    }
    if (!where.sectionLast) {
        std::string_view end = eol;
        if (!doc.lines.empty()) {
            end = endAfter(doc.lines.back());
            if (!trimmed(doc.lines.back().content).empty())
                newText.append(end); // a blank line before the new section
        }
        newText.append("[").append(section).append("]").append(end);
        appendNewKey(end);
    }

    const auto bytes = encodeFile(std::move(newText), file.encoding);
    if (!bytes)
        throw IniWriteError(m_fileName); // a name or value that UTF-16 cannot hold
    replaceAtomically(target, *bytes, kept, m_fileName);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    writeString(section, key, std::to_string(value));
}

} // namespace qm37
