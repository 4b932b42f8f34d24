// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file's text rules over bytes: number conversion, decoding and
// encoding, lines, reading as the Windows functions read, and edits that
// keep every other line.
#include "core/platform/IniText.h"

#include "tests/support/Utf16File.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37
{
namespace
{

using namespace std::literals;
using test::utf16;
using test::utf16be;

// Tables of byte strings go through the INI text functions in memory, so no test needs a file on
// disk or leaves state for another. Number conversion stands alone; the rest climbs from decoding
// and encoding, through splitting into lines and telling their kinds, to reading and writing one
// value in the bytes of a whole file. Results are often fed back in: encoded text is decoded again
// and a written file is read again, which holds both directions to the same rules. An empty
// optional stands for a refusal or for a key that is not there.
struct IntegerCase {
    const char* text;
    // Nothing means the whole text is refused; a good beginning does not count, so "12abc" does
    // not give 12.
    std::optional<int32_t> value;
};

// Decimal text may open with spaces and one sign and must fit the signed 32-bit range. Hex after
// "$", "0x" or "0X" takes neither, and its digits are the 32 bits themselves: "$80000000" gives
// INT32_MIN, though the same number in decimal, "2147483648", is one too large and is refused.
// "$100000000" needs a 33rd bit and is refused too. Blanks after the number are refused in both
// forms.
TEST(ParseIniIntegerTest, Table)
{
    const IntegerCase cases[] = {
        {"0x1E", 30},
        {"0X1E", 30},
        {"$1E", 30},
        {"$1e", 30},
        {"300", 300},
        {"80", 80},
        {"-1", -1},
        {"+5", 5},
        {" 7", 7},
        {"   -12", -12},
        {"007", 7},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$000000001", 1}, // leading zeros are not extra bits
        {"0x7FFFFFFF", INT32_MAX},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"$", std::nullopt},
        {"-$1E", std::nullopt},
        {"+$1E", std::nullopt},
        {" 0x1E", std::nullopt}, // the prefix counts only as the first two characters
        {"0x-1", std::nullopt},
        {"$1G", std::nullopt},
        {"7 ", std::nullopt},
        {"$1E ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"\t7", std::nullopt},
        {"1.5", std::nullopt},
    };
    // The quotes around the text make blanks visible in a failure message, where "7" and "7 "
    // would otherwise look the same.
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

// The first two bytes choose the encoding: FF FE or FE FF means UTF-16 in that byte order, and
// anything else is taken as bytes. UTF-16 comes out as UTF-8 without its mark, while a UTF-8 mark
// stays in the text, because byte files pass through unchanged.
TEST(IniTextTest, DecodesBytesAndUtf16)
{
    struct Case {
        const char* name;
        std::string bytes;
        ini::Encoding encoding;
        std::string text;
        // False when encoding the text again could not give the same bytes. An unpaired surrogate
        // has become U+FFFD (EF BF BD) and an odd last byte has been dropped, so a rewrite would
        // lose what was there.
        bool reversible;
    };
    using ini::Encoding;
    // The sv and s suffixes matter in the NUL case: they carry the length of the literal, where a
    // plain one would end at the NUL and test only "a".
    const Case cases[] = {
        {"8-bit bytes unchanged", "[A]\nk=\xFC\r", Encoding::Bytes, "[A]\nk=\xFC\r", true},
        {"UTF-8 byte order mark kept", "\xEF\xBB\xBFk=v", Encoding::Bytes, "\xEF\xBB\xBFk=v", true},
        {"a lone 0xFF is a byte", "\xFF", Encoding::Bytes, "\xFF", true},
        {"UTF-16LE", utf16(u"k=\u00FC\r\n"), Encoding::Utf16Le, "k=\xC3\xBC\r\n", true},
        {"UTF-16BE", utf16be(u"k=\u00FC"), Encoding::Utf16Be, "k=\xC3\xBC", true},
        {"only the byte order mark", utf16(u""), Encoding::Utf16Le, "", true},
        {"surrogate pair", utf16be(u"\U0001D11E"), Encoding::Utf16Be, "\xF0\x9D\x84\x9E", true},
        {"NUL kept", utf16(u"a\0b"sv), Encoding::Utf16Le, "a\0b"s, true},
        // Readable, but not written back.
        {"high surrogate at the end", utf16(u"a\xD834"), Encoding::Utf16Le, "a\xEF\xBF\xBD", false},
        {"low surrogate alone", utf16be(u"\xDC00z"), Encoding::Utf16Be, "\xEF\xBF\xBDz", false},
        {"odd byte count", utf16(u"ab") + "c", Encoding::Utf16Le, "ab", false},
        {"byte order mark and one byte", "\xFF\xFEx", Encoding::Utf16Le, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ini::Decoded decoded = ini::decode(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.reversible, c.reversible);
    }
}

// Going to UTF-16 takes strictly valid UTF-8 and gives nothing for the rest, instead of putting in
// a replacement character that would change the text. C0 AF is a two-byte form of "/", ED A0 80
// spells the surrogate D800, and E2 82 lacks its third byte. Encoding as bytes checks nothing.
TEST(IniTextTest, EncodesOnlyUtf8AsUtf16)
{
    struct Case {
        const char* name;
        std::string text;
        ini::Encoding encoding;
        std::optional<std::string> bytes;
    };
    using ini::Encoding;
    const Case cases[] = {
        {"bytes as they are", "\xFF\xC0\r", Encoding::Bytes, "\xFF\xC0\r"},
        {"UTF-16LE", "k=\xC3\xBC\n", Encoding::Utf16Le, utf16(u"k=\u00FC\n")},
        {"UTF-16BE surrogate pair", "\xF0\x9D\x84\x9E", Encoding::Utf16Be, utf16be(u"\U0001D11E")},
        {"nothing but the byte order mark", "", Encoding::Utf16Le, "\xFF\xFE"},
        {"8-bit text", "\xFC", Encoding::Utf16Le, std::nullopt},
        {"overlong form", "\xC0\xAF", Encoding::Utf16Le, std::nullopt},
        {"surrogate in UTF-8", "\xED\xA0\x80", Encoding::Utf16Be, std::nullopt},
        {"cut sequence", "a\xE2\x82", Encoding::Utf16Le, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = ini::encode(c.text, c.encoding);
        EXPECT_EQ(bytes, c.bytes);
        if (bytes) {
            // Decoding is not told the encoding and has to find it from the mark that encoding put
            // in front. The byte case begins with FF but not with FF FE, so it still comes back as
            // bytes.
            EXPECT_EQ(ini::decode(*bytes).text, c.text);
        }
    }
}

// CR LF is taken as one line end before a lone CR is considered, so "a\r\r\n" is "a" ended by CR
// and then an empty line ended by CR LF. A line end closes a line and does not open another: "\n"
// is one line, and empty text has none.
TEST(IniTextTest, SplitsLinesAtCrLfLoneCrAndLoneLf)
{
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> lines; // content, ending
    };
    const Case cases[] = {
        {"a\r\nb\rc\nd", {{"a", "\r\n"}, {"b", "\r"}, {"c", "\n"}, {"d", ""}}},
        {"a\n\rb", {{"a", "\n"}, {"", "\r"}, {"b", ""}}}, // LF CR is two line ends
        {"a\r\r\n", {{"a", "\r"}, {"", "\r\n"}}},
        {"\n", {{"", "\n"}}},
        {"", {}},
        {"\xEF\xBB\xBF\r\n", {{"", "\r\n"}}}, // the byte order mark is no part of a line
    };
    for (const auto& c : cases) {
        const ini::Document doc = ini::parse(c.text);
        // Content and ending are compared together because a rewrite needs both: in these cases
        // the mark, if there is one, and then each content with its ending give the text back byte
        // for byte.
        std::vector<std::pair<std::string, std::string>> lines;
        for (const ini::Line& line : doc.lines)
            lines.emplace_back(line.content, line.ending);
        EXPECT_EQ(lines, c.lines) << '"' << c.text << '"';
    }
    // The mark is held apart from the first line; left in front of "[Settings]" it would keep that
    // line from opening with "[" and the section would not be found.
    EXPECT_EQ(ini::parse("\xEF\xBB\xBFk=v").bom, "\xEF\xBB\xBF");
}

// The first character that is not a blank decides first: "[" can only open a section, and ";" or
// "#" makes a comment. Other lines are keys if a name that is not blank stands before the first
// "=", so "k==v" has the value "=v". A section name ends at the first "]" and is trimmed, which
// makes "[a]b]" the section "a".
TEST(IniTextTest, TellsSectionsKeysAndOtherLinesApart)
{
    struct Case {
        const char* line;
        ini::LineKind kind;
        const char* name;
        const char* value;
        // This is the content up to valueStart, with the blanks after "=" included, so replacing a
        // value keeps the spacing in front of it. Blanks after the old value are not part of it.
        const char* beforeValue; // of a key line: what a new value goes after
    };
    using ini::LineKind;
    const Case cases[] = {
        {" [ Name ] tail", LineKind::Section, "Name", "", ""},
        {"[a]b]", LineKind::Section, "a", "", ""},
        {"[]", LineKind::Section, "", "", ""},
        {"[Unclosed", LineKind::Other, "", "", ""},
        {"[k=v", LineKind::Other, "", "", ""}, // a line opening with "[" is never a key
        {" Key \t=\t value x \t", LineKind::Key, "Key", "value x", " Key \t=\t "},
        {"k=", LineKind::Key, "k", "", "k="},
        {"k==v", LineKind::Key, "k", "=v", "k="},
        {"k;=v", LineKind::Key, "k;", "v", "k;="},
        {"=v", LineKind::Other, "", "", ""},
        {" \t=v", LineKind::Other, "", "", ""},
        {"no equals sign", LineKind::Other, "", "", ""},
        {";k=v", LineKind::Other, "", "", ""},
        {"  #k=v", LineKind::Other, "", "", ""},
        {" \t ", LineKind::Other, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ini::Document doc = ini::parse(c.line);
        // An assertion that stops here, because front() on an empty list would be undefined.
        ASSERT_EQ(doc.lines.size(), 1u);
        const ini::Line& line = doc.lines.front();
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(line.value, c.value);
        if (c.kind == LineKind::Key) {
            EXPECT_EQ(line.content.substr(0, line.valueStart), c.beforeValue);
        }
    }
}

// A value is trimmed first and then loses one pair of matching quotes, in that order: ' " padded "
// ' gives " padded " with its inner blanks. The first match wins, but the search goes on into
// later sections of the same name when an earlier one lacks the key.
TEST(IniTextTest, ReadsAsTheWindowsFunctionsDo)
{
    struct Case {
        const char* name;
        std::string file;
        // Nothing means the key was not found, which differs from an empty value: a caller's
        // default may replace the first but not the second.
        std::optional<std::string> value; // of [Settings] Key
    };
    // The literals with \x9F are split before "e" because a hex escape takes in every hex digit
    // that follows, and "\x9Fe" would be one number too large for a char.
    const Case cases[] = {
        {"plain", "[Settings]\nKey=value\n", "value"},
        {"missing section", "[Other]\nKey=value\n", std::nullopt},
        {"missing key", "[Settings]\nOther=value\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"empty value stays empty", "[Settings]\nKey=\n", ""},
        {"empty quoted value", "[Settings]\nKey=\"\"\n", ""},
        {"letter case of names", "[sETTINGS]\nkEY=value\n", "value"},
        {"blanks everywhere", "  [ Settings ]  \n\t Key \t=  \t two words \t\n", "two words"},
        {"double quotes", "[Settings]\nKey= \" padded \" \n", " padded "},
        {"single quotes", "[Settings]\nKey='x'\n", "x"},
        {"unmatched quotes kept", "[Settings]\nKey=\"x'\n", "\"x'"},
        {"lone quote kept", "[Settings]\nKey=\"\n", "\""},
        {"CR LF", "[Settings]\r\nKey=value\r\nNext=1\r\n", "value"},
        {"no final line end", "[Settings]\nKey=value", "value"},
        {"value holding =", "[Settings]\nKey=a=b\n", "a=b"},
        {"comments ignored", "; Key=no\n[Settings]\n;Key=no\n# Key=no\n  ; Key=no\nKey=yes\n",
         "yes"},
        {"unknown lines ignored", "garbage\n[Settings]\njunk line\n=x\nKey=yes\n", "yes"},
        {"key before any section", "Key=no\n[Settings]\n", std::nullopt},
        {"key in another section", "[Settings]\n[Other]\nKey=no\n", std::nullopt},
        {"first of duplicate keys", "[Settings]\nKey=first\nKey=second\n", "first"},
        {"duplicate section", "[Settings]\nA=1\n[Other]\n[Settings]\nKey=later\n", "later"},
        {"UTF-8 bytes unchanged",
         "[Settings]\nKey=Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[Settings]\nKey=value\n", "value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::readValue(c.file, "Settings", "Key"), c.value) << c.name;
    // Only ASCII letters fold, whatever the locale: 8-bit "\xC4" and "\xE4"
    // (Latin-1 capital and small a with diaeresis) stay apart.
    const std::string latin1 = "[S\xE4]\nK\xE4=x\n";
    // Here only the letters S and K differ in case, so the value is found. Each of the next two
    // lookups changes one 8-bit byte, first in the section and then in the key, so both
    // comparisons are tested separately.
    EXPECT_EQ(ini::readValue(latin1, "s\xE4", "k\xE4"), "x");
    EXPECT_EQ(ini::readValue(latin1, "S\xC4", "K\xE4"), std::nullopt);
    EXPECT_EQ(ini::readValue(latin1, "S\xE4", "K\xC4"), std::nullopt);
}

// Each file is read and then rewritten with the same value, which must come out in the file's own
// encoding: the two bytes C3 BC in a byte file, one 16-bit unit 00FC in UTF-16. Files that do not
// decode reversibly can still be read, but the write is refused.
TEST(IniTextTest, ReadsAndRewritesOtherEncodingsLineEndsAndNuls)
{
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::string> read;  // [Settings] Key
        std::optional<std::string> after; // after writing Key, or nothing when refused
    };
    // Written as the value: "v" and a u with diaeresis, in UTF-8.
    const std::string written = "v\xC3\xBC";
    // Quotes come off before the value is cut at a NUL: "a\0b" in quotes gives a, where cutting
    // first would leave an opening quote without its partner. A NUL in a name is part of that
    // name, so "Key\0" is not Key and the write adds a new line.
    const Case cases[] = {
        {"UTF-16LE", utf16(u"[Settings]\r\nKey=Gr\u00FC\u00DFe\r\nCommunity=c\r\n"),
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         utf16(u"[Settings]\r\nKey=v\u00FC\r\nCommunity=c\r\n")},
        {"UTF-16BE", utf16be(u"[Settings]\r\nCommunity=c\r\n"), std::nullopt,
         utf16be(u"[Settings]\r\nCommunity=c\r\nKey=v\u00FC\r\n")},
        {"UTF-16 surrogate pair", utf16(u"[Settings]\nKey=\U0001D11E\n"), "\xF0\x9D\x84\x9E",
         utf16(u"[Settings]\nKey=v\u00FC\n")},
        {"UTF-16 new section", utf16(u"; note\n"), std::nullopt,
         utf16(u"; note\n\n[Settings]\nKey=v\u00FC\n")},
        {"UTF-16 only the byte order mark", utf16(u""), std::nullopt,
         utf16(u"[Settings]\r\nKey=v\u00FC\r\n")},
        {"UTF-16 NUL ends the value", utf16(u"[Settings]\nKey=a\0b\n"sv), "a",
         utf16(u"[Settings]\nKey=v\u00FC\n")},
        // Readable, but a rewrite could not give the same bytes back.
        {"UTF-16 odd byte count", utf16(u"[Settings]\nKey=x\n") + "\n", "x", std::nullopt},
        {"UTF-16 unpaired surrogate", utf16(u"[Settings]\nKey=a\xDC00z\n"), "a\xEF\xBF\xBDz",
         std::nullopt},
        {"lone CR", "[Settings]\rKey=old\rNext=1\r", "old", "[Settings]\rKey=v\xC3\xBC\rNext=1\r"},
        {"lone CR, key added", "[Settings]\rA=1\r[Other]\rKey=no", std::nullopt,
         "[Settings]\rA=1\rKey=v\xC3\xBC\r[Other]\rKey=no"},
        {"LF CR is two line ends", "[Settings]\n\rKey=x\n\r", "x",
         "[Settings]\n\rKey=v\xC3\xBC\n\r"},
        // An added line ends as the one before it, so a lone CR stays one.
        {"lone CR among LFs", "[Settings]\nA=1\r", std::nullopt,
         "[Settings]\nA=1\rKey=v\xC3\xBC\r"},
        {"lone CR before a new section", "[Other]\nA=1\r", std::nullopt,
         "[Other]\nA=1\r\r[Settings]\rKey=v\xC3\xBC\r"},
        {"NUL ends the value", "[Settings]\nKey=a\0b\n"s, "a", "[Settings]\nKey=v\xC3\xBC\n"},
        {"NUL inside quotes", "[Settings]\nKey=\"a\0b\"\n"s, "a", "[Settings]\nKey=v\xC3\xBC\n"},
        {"NUL in a key name", "[Settings]\nKey\0=x\n"s, std::nullopt,
         "[Settings]\nKey\0=x\nKey=v\xC3\xBC\n"s},
        {"8-bit text that is not UTF-8", "[Settings]\nKey=\xFC\n", "\xFC",
         "[Settings]\nKey=v\xC3\xBC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini::readValue(c.before, "Settings", "Key"), c.read);
        // The CR LF passed here shows up only in the case that holds nothing but a byte order
        // mark; the other files have line ends of their own to follow.
        const auto after = ini::writeValue(c.before, "Settings", "Key", written, "\r\n");
        EXPECT_EQ(after, c.after);
        if (after) {
            EXPECT_EQ(ini::readValue(*after, "Settings", "Key"), written);
        }
    }
}

// The limit applies to the value after its quotes are removed. Quoted holds 1024 characters
// between its quotes and is cut to 1023; had the cut come first, the closing quote would be lost
// and the opening one would stay in the value.
TEST(IniTextTest, LongValuesAreCutTo1023Characters)
{
    const std::string exact(1023, 'a');
    const std::string file =
        "[Settings]\nExact=" + exact + "\nLong=" + exact + "bcd\n" + "Quoted=\"" + exact + "b\"\n";
    EXPECT_EQ(ini::readValue(file, "Settings", "Exact"), exact);
    EXPECT_EQ(ini::readValue(file, "Settings", "Long"), exact);
    EXPECT_EQ(ini::readValue(file, "Settings", "Quoted"), exact);

    // The cut counts characters and never splits one; bytes that are not
    // UTF-8 count one by one.
    std::string umlauts;
    // 1100 characters of two bytes each make 2200 bytes, and 1023 characters of them are 2046
    // bytes. A cut at 1023 bytes would fall in the middle of a character.
    for (int i = 0; i < 1100; ++i)
        umlauts += "\xC3\xBC";
    EXPECT_EQ(ini::readValue("[Settings]\nU=" + umlauts + "\n", "Settings", "U"),
              umlauts.substr(0, 2 * 1023));
    // FC is not valid in UTF-8, so each byte counts as one character and 1023 bytes remain.
    const std::string latin1(1100, '\xFC');
    EXPECT_EQ(ini::readValue("[Settings]\nL=" + latin1 + "\n", "Settings", "L"),
              latin1.substr(0, 1023));
}

// Reading trims blanks and strips matching quotes, so a plain write of " leading" or "\"quoted\""
// would come back changed. The write has to guard such values; the test asks only that they
// survive, not how they are stored.
TEST(IniTextTest, AwkwardValuesReadBackUnchanged)
{
    const std::string values[] = {"",
                                  " leading",
                                  "trailing\t",
                                  "\"quoted\"",
                                  "'single'",
                                  "\"",
                                  "a \"mid\" b",
                                  "x=y;#[z]",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e",
                                  "\xF0\x9D\x84\x9E"};
    // A new file, and files that are UTF-16 in either byte order.
    for (const std::string& start : {""s, utf16(u""), utf16be(u"")}) {
        // The file is carried from one value to the next: the first write makes the section and
        // key, and each later one must replace whatever form the previous value was stored in.
        std::string file = start;
        for (const auto& value : values) {
            auto after = ini::writeValue(file, "Settings", "Key", value);
            // Stops the test on a refusal, since the result is dereferenced next.
            ASSERT_TRUE(after) << value;
            file = std::move(*after);
            EXPECT_EQ(ini::readValue(file, "Settings", "Key"), value) << value;
        }
        // For the UTF-16 starts this prefix is the byte order mark, which shows that the file is
        // still in its own byte order after all the writes.
        EXPECT_EQ(file.substr(0, start.size()), start);
    }
}

// An existing key is changed where it is first found, even in a later section of that name.
// Otherwise the key goes into the first such section, after its last key or, without one, right
// after the header. A missing section goes to the end of the file, set off by one blank line
// unless the file is empty or already ends with one.
TEST(IniTextTest, NewKeysAndSectionsFollowTheFileLayout)
{
    struct Case {
        const char* name;
        std::string before;
        // Used only when the file has no line end of its own; most cases pass a different one from
        // the file's to show that it is ignored.
        std::string_view newLineEnd;
        std::string after;
    };
    // Take "[Other]\r\nA=1" with "\n" given: A=1 first gets the CR LF it lacks, or the next line
    // would run on from it, and then the blank line, header and key follow, each ended by CR LF.
    const Case cases[] = {
        {"empty section", "[Settings]\n[Next]\n", "\r\n", "[Settings]\nKey=v\n[Next]\n"},
        {"after the last key, before comments and blank lines",
         "[Settings]\nA=1\n; note\n\n[Next]\n", "\n", "[Settings]\nA=1\nKey=v\n; note\n\n[Next]\n"},
        // Nothing to follow: the line end given.
        {"section is the last line without end", "[Settings]", "\r\n", "[Settings]\r\nKey=v\r\n"},
        {"empty file", "", "\n", "[Settings]\nKey=v\n"},
        {"empty file, CR LF", "", "\r\n", "[Settings]\r\nKey=v\r\n"},
        // Otherwise the file's first line end.
        {"last key without line end", "[Settings]\r\nA=1", "\n", "[Settings]\r\nA=1\r\nKey=v\r\n"},
        {"no section yet", "; note\n[Other]\nA=1\n", "\r\n",
         "; note\n[Other]\nA=1\n\n[Settings]\nKey=v\n"},
        {"no section, last line without end", "[Other]\r\nA=1", "\n",
         "[Other]\r\nA=1\r\n\r\n[Settings]\r\nKey=v\r\n"},
        {"no section after a blank line", "[Other]\n\n", "\r\n", "[Other]\n\n[Settings]\nKey=v\n"},
        {"only the first duplicate key changes", "[Settings]\nKey=1\nKey=2\n", "\n",
         "[Settings]\nKey=v\nKey=2\n"},
        {"added to the first of two sections", "[Settings]\nA=1\n[Settings]\nB=2\n", "\n",
         "[Settings]\nA=1\nKey=v\n[Settings]\nB=2\n"},
        {"key of a later section of that name", "[Settings]\nA=1\n[Settings]\nKey=2\n", "\n",
         "[Settings]\nA=1\n[Settings]\nKey=v\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[Settings]\nKey=old\n", "\n",
         "\xEF\xBB\xBF[Settings]\nKey=v\n"},
    };
    // An optional equals a string only when it holds that very string, so a refused write fails
    // here too.
    for (const auto& c : cases)
        EXPECT_EQ(ini::writeValue(c.before, "Settings", "Key", "v", c.newLineEnd), c.after)
            << c.name;
}

// A write is accepted only if a read with the same names would find the same value. Reading trims
// names, ends a section at "]" and a key at "=", and takes no key from a line opening with "[",
// ";" or "#". Elsewhere these characters do no harm: section "[S" is written as "[[S]" and its
// name still runs to the first "]".
TEST(IniTextTest, RefusesNamesAndValuesThatWouldNotReadBack)
{
    struct Case {
        std::string file;
        std::string section;
        std::string key;
        std::string value;
        bool accepted;
    };
    // The same byte FC is accepted as a value in a byte file and refused in this one, and the
    // section and key names are held to that rule as well.
    const std::string utf16File = utf16(u"[S]\n");
    const Case cases[] = {
        // Values that would split the line or end early.
        {"", "S", "K", "81\nCommunity=stolen", false},
        {"", "S", "K", "81\r", false},
        {"", "S", "K", "81\0 2"s, false},
        // Names a read would not find again.
        {"", "", "K", "v", false},
        {"", " S", "K", "v", false},
        {"", "S\t", "K", "v", false},
        {"", "S]x", "K", "v", false},
        {"", "S\n", "K", "v", false},
        {"", "S", "", "v", false},
        {"", "S", "K=", "v", false},
        {"", "S", "[K", "v", false},
        {"", "S", ";K", "v", false},
        {"", "S", "#K", "v", false},
        {"", "S", "K ", "v", false},
        {"", "S", "K\r", "v", false},
        {"", "S", "K\0"s, "v", false},
        // What UTF-16 cannot hold.
        {utf16File, "S", "K", "\xFC", false},
        {utf16File, "S", "\xFC", "v", false},
        {utf16File, "\xFC", "K", "v", false},
        {utf16File, "S", "K", "\xED\xA0\x80", false},
        // Unusual but found again.
        {"", "[S", "K", "v", true},
        {"", "S;x", "K]", "v", true},
        {"", "S", "K;", "v", true},
        {"", "S", "K", "\xFC", true},
        {utf16File, "S", "K", "\xC3\xBC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key + "=" + c.value);
        const auto after = ini::writeValue(c.file, c.section, c.key, c.value);
        // Ends the test on a wrong verdict, so the read below runs only for cases that were meant
        // to be accepted.
        ASSERT_EQ(after.has_value(), c.accepted);
        if (after) {
            EXPECT_EQ(ini::readValue(*after, c.section, c.key), c.value);
        }
    }
}

} // namespace
} // namespace qm37
