// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII letter case and character classes, apart from any locale.
#include "core/platform/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

TEST(AsciiTest, OnlyAsciiLettersChangeCase)
{
    EXPECT_EQ(ascii::lowered("Settings QM37ini.TXT"), "settings qm37ini.txt");
    // The neighbours of A-Z ("@", "[") and bytes above 0x7F, such as Latin-1
    // capital a with diaeresis, stay as they are.
    EXPECT_EQ(ascii::lowered("@AZ[\xC4\xFF"), "@az[\xC4\xFF");

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Settings", "sETTINGS", true},
        {"", "", true},
        {"key1", "KEY1", true},
        {"Key", "Keys", false},
        {"[", "{", false}, // equal if case were folded by setting bit 0x20
        {"@", "`", false},
        {"^", "~", false},
        {"\xC4", "\xE4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ascii::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(AsciiTest, DigitsLettersAndNothingElse)
{
    const std::string digits = "0123456789";
    const std::string letters = "azAZmN";
    const std::string others = "/:@[`{ _.-\xB2\xC4";
    for (char c : digits)
        EXPECT_TRUE(ascii::isDigit(c) && ascii::isLetterOrDigit(c)) << c;
    for (char c : letters)
        EXPECT_TRUE(!ascii::isDigit(c) && ascii::isLetterOrDigit(c)) << c;
    for (char c : others)
        EXPECT_TRUE(!ascii::isDigit(c) && !ascii::isLetterOrDigit(c)) << c;
}

} // namespace
} // namespace qm37
