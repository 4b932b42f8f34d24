// Fuzz target: the settings file. The input is
//   address LF port LF D file-text
// where D is one byte, the switch-on difference to write, and file-text is
// what the settings file holds before: it is read as at start-up, then the
// three keys are written as at shutdown, then read again.
//
// Properties: the values read back are those written (address and port are
// kept to the 1023 characters a read returns); the community reads the same
// before and after; each write changes nothing but its own key line, or adds
// lines (the key, and the section when there was none) without touching any
// other line, byte for byte; a value a write must refuse (a carriage return
// in it) leaves the file exactly as it was.
#include "fuzz/FuzzSupport.h"
#include "platform/core/IniFile.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Line {
    std::string_view content; // without its line end
    std::string_view ending;  // "\n", "\r\n", or empty for a last line without one
    bool operator==(const Line&) const = default;
};

std::vector<Line> linesOf(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const std::size_t end = feed > 0 && text[feed - 1] == '\r' ? feed - 1 : feed;
        lines.push_back({text.substr(0, end), text.substr(end, feed + 1 - end)});
        text.remove_prefix(feed + 1);
    }
    return lines;
}

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// "key = ..." in any letter case, blanks around the key allowed.
bool isLineOfKey(std::string_view content, std::string_view key)
{
    const std::size_t equals = content.find('=');
    return equals != std::string_view::npos &&
           sameIgnoringCase(withoutBlanks(content.substr(0, equals)), key);
}

bool isSectionHeader(std::string_view content)
{
    const std::string_view text = withoutBlanks(content);
    return !text.empty() && text.front() == '[';
}

// One write of key took the file from before to after: either it replaced
// one line of that key and nothing else, or it inserted lines (the key, a
// blank line, a section header) at one place, the line before them at most
// gaining the line feed it lacked.
void checkOneWrite(std::string_view before, std::string_view after, std::string_view key)
{
    // A UTF-8 byte order mark is no part of the first line, and stays.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (before.substr(0, bom.size()) == bom) {
        QM37_FUZZ_CHECK(after.substr(0, bom.size()) == bom);
        before.remove_prefix(bom.size());
        after.remove_prefix(bom.size());
    }
    const std::vector<Line> old = linesOf(before);
    const std::vector<Line> now = linesOf(after);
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
    // of the file gaining its line feed.
    std::size_t kept = prefix;
    if (prefix < old.size() && prefix + suffix < old.size()) {
        QM37_FUZZ_CHECK(prefix == old.size() - 1 && old[prefix].ending.empty() && suffix == 0);
        QM37_FUZZ_CHECK(now[prefix].content == old[prefix].content && !now[prefix].ending.empty());
        kept = prefix + 1;
    }
    QM37_FUZZ_CHECK(kept + suffix == old.size());
    bool keyAdded = false;
    for (std::size_t i = kept; i < now.size() - suffix; ++i) {
        const std::string_view content = now[i].content;
        if (isLineOfKey(content, key)) {
            QM37_FUZZ_CHECK(!keyAdded);
            keyAdded = true;
        } else {
            QM37_FUZZ_CHECK(withoutBlanks(content).empty() || isSectionHeader(content));
        }
    }
    QM37_FUZZ_CHECK(keyAdded);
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

    const fs::path& path = settingsPath();
    qm37::fuzz::writeWholeFile(path, fileText);
    qm37::IniFile ini(path.string());
    const std::string community = qm37::settings::readCommunity(ini);
    (void)qm37::settings::readStored(ini);

    // The three writes of shutdown, one at a time, so that each one's change
    // to the file can be checked.
    const struct {
        const char* key;
        std::string value;
    } writes[] = {{"IPAddress", written.ipAddress},
                  {"Port", written.port},
                  {"DifferenceToTurnOn", std::to_string(written.onDifference)}};
    for (const auto& write : writes) {
        const std::string before = qm37::fuzz::readWholeFile(path);
        const bool refused = write.value.find('\r') != std::string::npos;
        try {
            ini.writeString(qm37::settings::kSection, write.key, write.value);
            QM37_FUZZ_CHECK(!refused);
        } catch (const qm37::IniWriteError&) {
            QM37_FUZZ_CHECK(refused);
            QM37_FUZZ_CHECK(qm37::fuzz::readWholeFile(path) == before);
            return 0; // shutdown stops at the first failed write
        }
        checkOneWrite(before, qm37::fuzz::readWholeFile(path), write.key);
    }

    const qm37::settings::Stored read = qm37::settings::readStored(ini);
    QM37_FUZZ_CHECK(read.ipAddress == written.ipAddress);
    QM37_FUZZ_CHECK(read.port == written.port);
    QM37_FUZZ_CHECK(read.onDifference == written.onDifference);
    QM37_FUZZ_CHECK(qm37::settings::readCommunity(ini) == community);

    // writeStored itself, over the file as the writes left it: same values,
    // so the file stays the same.
    const std::string settled = qm37::fuzz::readWholeFile(path);
    qm37::settings::writeStored(ini, written);
    QM37_FUZZ_CHECK(qm37::fuzz::readWholeFile(path) == settled);
    return 0;
}
