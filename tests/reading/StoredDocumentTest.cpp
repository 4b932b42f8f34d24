// Names of stored document files.
#include "reading/StoredDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qm37
{
namespace
{

// Checks how a document's name and content type become the name it is stored under. A known image
// type gives an extension that replaces the name's own, and a result that breaks the naming rules
// gives way to a default. The finished name is what counts: QM37ini.txt is refused as text/plain
// but becomes QM37ini.gif as image/gif.
TEST(StoredDocument, ExtensionForContentType)
{
    EXPECT_EQ(extensionForContentType("image/gif"), "gif");
    EXPECT_EQ(extensionForContentType("image/jpeg"), "jpg");
    EXPECT_EQ(extensionForContentType("image/bmp"), "bmp");
    // An unlisted type gives an empty string, and storedFileName then keeps the name as it came.
    EXPECT_EQ(extensionForContentType("image/png"), "");
    EXPECT_EQ(extensionForContentType("text/xml"), "");
    EXPECT_EQ(extensionForContentType(""), "");
    // The whole string is compared, case included, so a parameter or capitals make the type
    // unknown.
    EXPECT_EQ(extensionForContentType("image/gif; x=1"), "");
    EXPECT_EQ(extensionForContentType("IMAGE/GIF"), "");
}

TEST(StoredDocument, StoredFileName)
{
    struct Case {
        std::string documentName;
        std::string contentType;
        std::string stored;
    };
    const std::string fallback = kDefaultStoredFileName;
    // Only the part after the last dot is replaced: a.b.c becomes a.b.gif. Device names match in
    // any case up to the first dot, so Aux.tar.gz falls back while com10 and console.xml pass.
    const Case cases[] = {
        {"temper.xml", "text/xml", "temper.xml"},
        {"temper.xml", "", "temper.xml"},
        {"temper.xml", "image/jpeg", "temper.jpg"},
        {"temper.xml", "image/bmp", "temper.bmp"},
        {"temper.xml", "image/gif", "temper.gif"},
        {"temper", "image/gif", "temper.gif"},
        {"document.htm", "text/html", "document.htm"},
        {"a.b.c", "image/gif", "a.b.gif"},
        {"Reading_2-1.XML", "text/xml", "Reading_2-1.XML"},
        {"9lives.txt", "text/plain", "9lives.txt"},
        {"HttpTst.htm", "text/html", "HttpTst.htm"},
        // Falling back to the default name.
        {"", "text/html", fallback},
        {".", "text/html", fallback},
        {"..", "text/html", fallback},
        {"..", "image/gif", fallback}, // becomes "..gif"
        {".bashrc", "text/plain", fallback},
        {"a\\b", "text/plain", fallback},
        {"a\\b.xml", "image/gif", fallback},
        {"a/b", "text/plain", fallback},
        {"c:temper.xml", "text/xml", fallback},
        {"-rf", "text/plain", fallback},
        {"_x", "text/plain", fallback},
        {"with space.xml", "text/xml", fallback},
        {"tab\t.xml", "text/xml", fallback},
        {"caf\xe9.xml", "text/xml", fallback},
        {"QM37ini.txt", "text/plain", fallback},
        {"qm37INI.TXT", "text/plain", fallback},
        {"QM37ini.txt", "image/gif", "QM37ini.gif"},
        {"QM37ini.gif", "text/plain", "QM37ini.gif"},
        {"nul.txt", "text/plain", fallback},
        {"NUL", "text/plain", fallback},
        {"con", "image/gif", fallback}, // becomes "con.gif"
        {"Aux.tar.gz", "text/plain", fallback},
        {"prn.xml", "text/xml", fallback},
        {"COM1", "text/plain", fallback},
        {"lpt9.log", "text/plain", fallback},
        {"com10", "text/plain", "com10"},
        {"console.xml", "text/xml", "console.xml"},
        {"nulls.txt", "text/plain", "nulls.txt"},
        {"lpt", "text/plain", "lpt"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, as the loop runs on after one.
        SCOPED_TRACE(c.documentName + " / " + c.contentType);
        EXPECT_EQ(storedFileName(c.documentName, c.contentType), c.stored);
    }
}

TEST(StoredDocument, DefaultNameIsItselfSafe)
{
    EXPECT_TRUE(isSafeStoredFileName(kDefaultStoredFileName));
    EXPECT_TRUE(isSafeStoredFileName("temper.xml"));
    // The length of 3 keeps the null byte; without it the string would end at "a".
    EXPECT_FALSE(isSafeStoredFileName(std::string("a\0b", 3)));
}

} // namespace
} // namespace qm37
