// SPDX-License-Identifier: GPL-3.0-or-later
// Storing a reading's response bodies: the lines logged, the name chosen,
// the fallback, the names a run may use, what is kept of a body, and what an
// ended body leaves, on real files.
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
    DocumentStore store{1024};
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

TEST_F(DocumentStoreTest, KeepsTheBeginningOfWhatItStoredAndItsSize)
{
    DocumentStore small(4);
    auto begin4 = [&] {
        return small.begin({"text/xml", "temper.xml", "http://unit/x", "http://unit/temper.xml"},
                           [](const QString&) {});
    };
    QIODevice* body = begin4();
    body->write("abc");
    body->write("defghij");
    small.end(false);
    EXPECT_EQ(small.head(), "abcd");
    EXPECT_EQ(small.size(), 10);
    EXPECT_EQ(dir.read("temper.xml"), "abcdefghij");
    // Each body starts afresh.
    begin4()->write("xy");
    small.end(false);
    EXPECT_EQ(small.head(), "xy");
    EXPECT_EQ(small.size(), 2);
}

// Each reading's document stands alone in its file, written into the file
// of the one before or not: a shorter one leaves nothing of a longer one,
// and a name linked elsewhere meanwhile is never written through.
TEST_F(DocumentStoreTest, EachDocumentAloneInItsFile)
{
    for (const char* body :
         {"<Temper>70.25</Temper>", "<Temper>7</Temper>", "", "<Temper>71.5</Temper>"}) {
        begin("text/xml", "temper.xml")->write(body);
        store.end(false);
        EXPECT_EQ(dir.read("temper.xml"), body);
    }
#ifndef _WIN32
    fs::create_hard_link("temper.xml", "kept.xml");
    begin("text/xml", "temper.xml")->write("<Temper>72</Temper>");
    store.end(false);
    EXPECT_EQ(dir.read("temper.xml"), "<Temper>72</Temper>");
    EXPECT_EQ(dir.read("kept.xml"), "<Temper>71.5</Temper>");
#endif
    // Cut short after a whole one: removed, and the next one stored anew.
    begin("text/xml", "temper.xml")->write("<Tem");
    store.end(true);
    EXPECT_FALSE(fs::exists("temper.xml"));
    begin("text/xml", "temper.xml")->write("<Temper>73</Temper>");
    store.end(false);
    EXPECT_EQ(dir.read("temper.xml"), "<Temper>73</Temper>");
}

// A unit that names every answer anew stores under eight names at most; the
// rest go to the default name, and the log says why.
TEST_F(DocumentStoreTest, ARunStoresUnderEightNamesAtMost)
{
    // A name that falls back anyway does not count.
    ASSERT_NE(begin("text/plain", ".hidden"), nullptr);
    store.end(false);
    for (int i = 1; i <= 8; ++i) {
        const QString name = QStringLiteral("doc%1.xml").arg(i);
        ASSERT_NE(begin("text/xml", name), nullptr);
        store.end(false);
        EXPECT_EQ(store.fileName(), name);
    }
    log.clear();
    ASSERT_NE(begin("text/xml", "doc9.xml"), nullptr);
    store.end(false);
    EXPECT_EQ(store.fileName(), "HttpTst.htm");
    EXPECT_EQ(log.mid(4), (QStringList{"Not stored as doc9.xml: this run has stored documents "
                                       "under 8 names already",
                                       "Using default file name: HttpTst.htm"}));
    EXPECT_FALSE(fs::exists("doc9.xml"));
    // The names already used go on being used.
    for (const char* again : {"doc1.xml", "doc8.xml"}) {
        ASSERT_NE(begin("text/xml", again), nullptr);
        store.end(false);
        EXPECT_EQ(store.fileName(), again);
    }
}

TEST_F(DocumentStoreTest, NeverReplacesAFileOfQM37s)
{
    dir.write("History.csv", "time,sensor1,sensor2,difference,fan\n");
    const std::string history = (dir.path() / "History.csv").string();
    store.setReservedFiles({"./QM37ini.txt", history}, history);
    // The history file, and the days' files HistoryDays keeps beside it.
    dir.write("History-2026-12-14.csv", "time,sensor1,sensor2,difference,fan\n");
    for (const char* name : {"history.CSV", "history-2026-12-14.csv", "History-2026-12-15.CSV"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(begin("text/plain", name), nullptr);
        store.end(false);
        EXPECT_EQ(store.fileName(), "HttpTst.htm");
    }
    EXPECT_EQ(dir.read("History.csv"), "time,sensor1,sensor2,difference,fan\n");
    EXPECT_EQ(dir.read("History-2026-12-14.csv"), "time,sensor1,sensor2,difference,fan\n");
    // A name like it that is no day's is stored as it is.
    ASSERT_NE(begin("text/plain", "History-2026-12-1.csv"), nullptr);
    store.end(false);
    EXPECT_EQ(store.fileName(), "History-2026-12-1.csv");

    // Not even the default name, when that is one of them.
    dir.write("HttpTst.htm", "[Settings]\n");
    store.setReservedFiles({"HttpTst.htm"});
    EXPECT_THROW(begin("text/plain", "x.txt\\"), std::runtime_error);
    EXPECT_EQ(dir.read("HttpTst.htm"), "[Settings]\n");
}

} // namespace
} // namespace qm37
