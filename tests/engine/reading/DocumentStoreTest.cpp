// SPDX-License-Identifier: GPL-3.0-or-later
// Storing a reading's response bodies: the lines logged, the name chosen,
// the fallback, and what an ended body leaves, on real files.
#include "engine/reading/DocumentStore.h"

#include "tests/support/TempDir.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>

namespace qm37
{
namespace
{

namespace fs = std::filesystem;

class DocumentStoreTest : public ::testing::Test
{
  protected:
    void SetUp() override { dir.enter(); }

    QIODevice* begin(const QString& contentType, const QString& docName)
    {
        return store.begin({contentType, docName, "http://unit/x", "http://unit/temper.xml"},
                           [this](const QString& line) { log << line; });
    }

    test::TempDir dir;
    DocumentStore store;
    QStringList log;
};

TEST_F(DocumentStoreTest, StoresABodyUnderItsDocumentNameAndLogsIt)
{
    QIODevice* file = begin("text/xml", "temper.xml");
    ASSERT_NE(file, nullptr);
    file->write("<Temper>70</Temper>");
    store.end(false);
    EXPECT_EQ(log, (QStringList{"text/xml => temper.xml", "Location = http://unit/x",
                                "URL = http://unit/temper.xml", "Document = temper.xml"}));
    EXPECT_EQ(store.fileName(), "temper.xml");
    EXPECT_EQ(dir.read("temper.xml"), "<Temper>70</Temper>");
    EXPECT_FALSE(store.isOpen());
}

TEST_F(DocumentStoreTest, NamesTheFileByContentTypeAndFallsBackForUnsafeNames)
{
    struct Case {
        const char* contentType;
        const char* docName;
        const char* stored;
    } cases[] = {
        {"image/jpeg", "temper.xml", "temper.jpg"}, {"image/gif", "temper", "temper.gif"},
        {"", "temper.xml", "temper.xml"},           {"text/plain", "QM37ini.txt", "HttpTst.htm"},
        {"text/plain", "a\\b", "HttpTst.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docName);
        ASSERT_NE(begin(c.contentType, c.docName), nullptr);
        store.end(false);
        EXPECT_EQ(store.fileName(), c.stored);
        EXPECT_TRUE(fs::is_regular_file(c.stored));
    }
}

TEST_F(DocumentStoreTest, ANameThatCannotBeCreatedFallsBackAndThenGivesUp)
{
    fs::create_directory("temper.xml");
    ASSERT_NE(begin("text/xml", "temper.xml"), nullptr);
    store.end(false);
    EXPECT_EQ(log.mid(4), (QStringList{"Error opening file: Cannot create file temper.xml",
                                       "Using default file name: HttpTst.htm"}));
    EXPECT_EQ(store.fileName(), "HttpTst.htm");

    fs::remove("HttpTst.htm");
    fs::create_directory("HttpTst.htm");
    try {
        begin("text/xml", "temper.xml");
        ADD_FAILURE() << "stored";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create file HttpTst.htm");
    }
    EXPECT_FALSE(store.isOpen());
}

TEST_F(DocumentStoreTest, ABodyStoredOnlyInPartIsRemoved)
{
    begin("text/xml", "temper.xml")->write("part");
    store.end(true);
    EXPECT_FALSE(fs::exists("temper.xml"));
    // Ending again, with nothing open, does nothing.
    store.end(true);
}

} // namespace
} // namespace qm37
