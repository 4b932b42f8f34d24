// SPDX-License-Identifier: GPL-3.0-or-later
// Document names computed from request paths and content types.
#include "core/platform/DocumentName.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

// Also used for the extension cases, where path holds a file name and name the extension expected.
struct PathCase {
    std::string path;
    std::string name;
};

TEST(DocumentNameTest, FromPath)
{
    const std::string long300(300, 'x');
    // The query goes first, then everything up to the last "/", so the slash in "?x=1/y" does not
    // count. If nothing is left, the name is "document.htm". A backslash does not separate here,
    // and names are limited to 255 characters: 300 are shortened, exactly 255 stay whole.
    const PathCase cases[] = {
        {"/temper.xml", "temper.xml"},
        {"/", "document.htm"},
        {"", "document.htm"},
        {"/dir/sub/", "document.htm"},
        {"/dir/sub/page.cgi", "page.cgi"},
        {"/temper.xml?x=1/y", "temper.xml"},
        {"/dir/?a=b.xml", "document.htm"},
        {"?only=query", "document.htm"},
        {"noslash.txt", "noslash.txt"},
        {"/a\\b", "a\\b"},
        {"/" + long300 + "?q", std::string(255, 'x')},
        {"/" + std::string(255, 'y'), std::string(255, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(documentNameFromPath(c.path), c.name);
    }
}

TEST(DocumentNameTest, Extension)
{
    // Whichever of ".", "\" and ":" comes last decides. If it is a ".", the extension runs from
    // there to the end, dot included; otherwise it is empty, as in "c.d:stream". Case is kept.
    const PathCase cases[] = {
        {"temper.xml", ".xml"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
        {"trailing.", "."},     {".hidden", ".hidden"},    {"dir.d\\file", ""},
        {"c.d:stream", ""},     {"a\\b.txt", ".txt"},      {"", ""},
        {"UPPER.EXE", ".EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileExtension(c.path), c.name);
    }
}

TEST(DocumentNameTest, ReplaceExtension)
{
    // The new extension is passed without its dot. The name is cut at its last ".", or kept whole
    // if it has none, and then "." and the extension are added.
    EXPECT_EQ(replaceFileExtension("temper.xml", "jpg"), "temper.jpg");
    EXPECT_EQ(replaceFileExtension("a.b.c", "gif"), "a.b.gif");
    EXPECT_EQ(replaceFileExtension("temper", "gif"), "temper.gif");
    EXPECT_EQ(replaceFileExtension("temper.", "bmp"), "temper.bmp");
    EXPECT_EQ(replaceFileExtension("", "htm"), ".htm");
    // Only the last "." counts here, even one before a backslash.
    EXPECT_EQ(replaceFileExtension("d.x\\name", "htm"), "d.htm");
}

TEST(DocumentNameTest, ForContentType)
{
    struct Case {
        std::string name;
        std::string contentType;
        std::string result;
    };
    // Only "text/html" changes a name, and only one with no extension or with ".exe" in either
    // case; both end in ".htm". "trailing." stays because its extension is ".", not empty, and
    // "run.exe.bak" because only the last extension counts.
    const Case cases[] = {
        {"temper.xml", "text/html", "temper.xml"},
        {"temper.xml", "text/xml", "temper.xml"},
        {"page", "text/html", "page.htm"},
        {"page", "text/plain", "page"},
        {"page", "", "page"},
        {"run.exe", "text/html", "run.htm"},
        {"RUN.EXE", "text/html", "RUN.htm"},
        {"run.exe", "application/octet-stream", "run.exe"},
        // The type must be exactly "text/html": no parameters, no capitals.
        {"page", "text/html; charset=utf-8", "page"},
        {"page", "TEXT/HTML", "page"},
        {"run.exe.bak", "text/html", "run.exe.bak"},
        {"trailing.", "text/html", "trailing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.contentType);
        EXPECT_EQ(documentNameForContentType(c.name, c.contentType), c.result);
    }
}

} // namespace
} // namespace qm37
