// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the extraction of the two readings from a document. The input
// is the document's bytes; they are loaded into lines as the document panel
// loads them, and the two reading lines are looked up and cut as the last
// stage of a reading does.
//
// Properties: loading ends at the first NUL and leaves no line break inside a
// line; the reading lines found are the first two lines from index 2 on that
// begin with "<Temper>"; the extraction reads nothing past the end of a line
// nor past column 255 (each line is handed over in a buffer of exactly its
// size, so AddressSanitizer sees any read beyond it, and the result from the
// first 255 columns alone is the same); a value text is a substring of its
// line, starting at column 9, without a "<", of at most 247 characters.
#include "core/platform/TextLines.h"
#include "core/reading/ReadingLines.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr std::size_t kLastColumn = 255;
constexpr std::size_t kTagSize = 8;

// extractReadingText over a heap copy of exactly the line's bytes.
std::string extractFromExactBuffer(std::string_view line)
{
    const auto buffer = std::make_unique<char[]>(line.size());
    if (!line.empty())
        std::memcpy(buffer.get(), line.data(), line.size());
    return qm37::extractReadingText(std::string_view(buffer.get(), line.size()));
}

void checkValueText(const std::string& line)
{
    const std::string value = extractFromExactBuffer(line);
    if (line.size() <= kTagSize) {
        QM37_FUZZ_CHECK(value.empty()); // nothing after the tag
        return;
    }
    QM37_FUZZ_CHECK(value.size() <= kLastColumn - kTagSize);
    QM37_FUZZ_CHECK(value.find('<') == std::string::npos);
    QM37_FUZZ_CHECK(line.size() >= kTagSize + value.size());
    QM37_FUZZ_CHECK(line.compare(kTagSize, value.size(), value) == 0);
    // It stops at the first "<", the end of the line or column 255.
    const std::size_t stop = kTagSize + value.size();
    QM37_FUZZ_CHECK(stop == line.size() || stop == kLastColumn || line[stop] == '<');
    if (line.size() > kLastColumn)
        QM37_FUZZ_CHECK(extractFromExactBuffer(std::string_view(line).substr(0, kLastColumn)) ==
                        value);
}

bool beginsWithTag(const std::string& line)
{
    return line.size() >= kTagSize && std::memcmp(line.data(), "<Temper>", kTagSize) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = qm37::splitLoadedLines(document);

    // The same lines as the panel's text, and nothing from the first NUL on.
    std::string joined;
    for (const std::string& line : lines) {
        QM37_FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        joined += line;
        joined += '\n';
    }
    QM37_FUZZ_CHECK(joined == qm37::normalizeLoadedText(document));
    QM37_FUZZ_CHECK(joined.size() <= document.size() + 1);

    // A copy that holds exactly its lines, so AddressSanitizer sees any read
    // past the last one.
    const std::vector<std::string> exact(lines.begin(), lines.end());
    const std::optional<int> first = qm37::findReadingLine(exact, 2);
    const std::optional<int> second =
        first ? qm37::findReadingLine(exact, *first + 1) : std::nullopt;

    std::vector<int> expected;
    const int count = static_cast<int>(lines.size());
    for (int i = 2; i < count && expected.size() < 2; ++i)
        if (beginsWithTag(lines[static_cast<std::size_t>(i)]))
            expected.push_back(i);
    QM37_FUZZ_CHECK(first.has_value() == (expected.size() >= 1));
    QM37_FUZZ_CHECK(second.has_value() == (expected.size() >= 2));
    if (first)
        QM37_FUZZ_CHECK(*first == expected[0]);
    if (second)
        QM37_FUZZ_CHECK(*second == expected[1]);

    // The extraction is only called for reading lines, but it must hold for
    // any line.
    for (const std::string& line : lines) {
        QM37_FUZZ_CHECK(qm37::isReadingLine(line) == beginsWithTag(line));
        checkValueText(line);
    }
    return 0;
}
