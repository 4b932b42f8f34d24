// SPDX-License-Identifier: GPL-3.0-or-later
// One reading with no window, against a scripted unit on loopback, through
// the thermostat as a face starts it: the request it sends, the lines it
// logs, the document it stores and tells, what it switches, and how each
// kind of answer and failure ends it.
#include "tests/engine/ThermostatFixture.h"

#include "core/platform/IniFile.h"
#include "engine/http/HttpCli.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace qm37::test
{
namespace
{

using namespace std::chrono_literals;
using ReadingCycleTest = ThermostatTest;

// The script is queued before readOnce(), which comes back only when the reading has ended, so all
// that follows can be checked straight after it. The same holds for the tests below unless they
// hook a signal to act midway.
TEST_F(ReadingCycleTest, AnOrdinaryReadingFromRequestToFanCommand)
{
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();

    ASSERT_EQ(server.allRequests().size(), 1);
    // Compared byte for byte, so the order of the header lines counts as well as their text. The
    // request carries no body and says so with a length of 0.
    EXPECT_EQ(server.allRequests()[0],
              "POST /temper.xml HTTP/1.0\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Connection: Keep-Alive\r\n"
              "Content-Type: text/plain\r\n"
              "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
              "Host: " +
                  host.toLatin1() +
                  "\r\n"
                  "Content-Length: 0\r\n"
                  "\r\n");
    // The order is part of the check: the request, then what storing the document logs, and only
    // then the line for the finished request and its status.
    const QStringList expected =
        requestLines() + documentLogLines("text/xml", "temper.xml") +
        QStringList{"RequestDone, no error. Status =200", "StatusCode = 200 (OK)"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(dir.read("temper.xml"), kDocument.toStdString());
    EXPECT_EQ(document, (QStringList{"<?xml version=\"1.0\"?>", "<Corvus>", "<Temper>75.5</Temper>",
                                     "<Temper>70.0</Temper>", "</Corvus>"}));
    // Keyed by sensor number, with the text as the unit wrote it: "70.0" stays "70.0" and is not
    // reformatted to "70".
    EXPECT_EQ(values, (std::map<int, QString>{{1, "75.5"}, {2, "70.0"}}));
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
    EXPECT_EQ(thermostat.documentFileName(), "temper.xml");
    // Counted from 0 in the five lines above: the second Temper stands at index 3, so the index
    // rests on the line of the last value read and not on the closing tag at 4.
    EXPECT_EQ(thermostat.lineIndex(), 3);
}

// A face that takes neither the log nor the document (a service without
// --verbose) still has every reading stored and decided; one that starts
// listening gets the next reading's lines and document in full.
TEST_F(ReadingCycleTest, AReadingNobodyWatchesIsStoredAndDecidedAllTheSame)
{
    // A second thermostat, with none of the test's log or document handlers on it. It sends to the
    // same scripted unit, so datagrams() sees its commands too.
    Thermostat quiet{SnmpDestination{"127.0.0.1", std::to_string(unit.port())}};
    quiet.setOnDifference(5);
    quiet.setUnitAddress(host, "80");
    std::vector<ReadingTaken> quietTaken;
    // The one signal connected for the first reading. Storing, parsing and deciding must not
    // depend on somebody taking the lines or the document.
    QObject::connect(&quiet, &Thermostat::readingTaken,
                     [&](const ReadingTaken& r) { quietTaken.push_back(r); });

    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    quiet.readOnce();
    ASSERT_EQ(quietTaken.size(), 1u);
    // 75.5 - 70.0 = 5.5, which is past the difference of 5 set above, so the fan goes on.
    EXPECT_FLOAT_EQ(quietTaken[0].sensor1, 75.5f);
    EXPECT_TRUE(quietTaken[0].fanOn);
    EXPECT_EQ(dir.read("temper.xml"), kDocument.toStdString());
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    QStringList lines;
    QStringList shown;
    // Connected between two readings, so the second must be told from its very first request line,
    // with nothing carried over from the unwatched one.
    QObject::connect(&quiet, &Thermostat::logLine, [&](const QString& line) { lines << line; });
    QObject::connect(&quiet, &Thermostat::documentReceived,
                     [&](const QStringList& received) { shown = received; });
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    quiet.readOnce();
    const QStringList expected =
        requestLines() + documentLogLines("text/xml", "temper.xml") +
        QStringList{"RequestDone, no error. Status =200", "StatusCode = 200 (OK)"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(shown.size(), 5);
}

// Text is told line by line, an image by its type, stored name and size, and an empty body by a
// single line saying that there is none. The type is matched whatever its case, as the TEXT/XML
// row shows.
TEST_F(ReadingCycleTest, WhatTheDocumentIsForEachKindOfAnswer)
{
    struct Case {
        QByteArray response;
        QStringList document;
        // Null where the row makes no claim about a file.
        const char* stored;
    } cases[] = {
        {Http::response(200, "OK", {"Content-Type: text/xml"}, ""),
         {"No document received."},
         nullptr},
        {Http::response(200, "OK", {"Content-Type: TEXT/XML"}, "a\r\nb"), {"a", "b"}, "temper.xml"},
        {Http::response(200, "OK", {"Content-Type: image/gif"}, "GIF89a"),
         {"Content type is image/gif", "Document stored in 'temper.gif' Size=6"},
         "temper.gif"},
        {Http::response(200, "OK", {"Content-Type: text/xml", "Transfer-Encoding: chunked"},
                        "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false),
         {"abcde"},
         "temper.xml"},
        {Http::response(200, "OK", {"Content-Type: text/plain"}, "until close", false),
         {"until close"},
         "temper.xml"},
    };
    // In the chunked row the chunks of 3 and 2 bytes are joined to "abcde", with the sizes left
    // out. The last row gives neither a length nor chunks, so the end of the connection ends its
    // body. "GIF89a" is 6 bytes, hence Size=6.
    for (const Case& c : cases) {
        answer(c.response);
        thermostat.readOnce();
        EXPECT_EQ(document, c.document) << c.response.toStdString();
        if (c.stored) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(c.stored))) << c.stored;
        }
    }
}

// A 401 is the exception among the error statuses: its body is parsed and decided on like that of
// a 200, where the 404 in the next test stops at the status.
TEST_F(ReadingCycleTest, AnUnauthorisedAnswerStillCountsAsAReading)
{
    answer(Http::response(401, "Unauthorized", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_TRUE(log.contains("StatusCode = 401 (Unauthorized)"));
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(ReadingCycleTest, AnErrorStatusIsLoggedAndSwitchesNothing)
{
    answer(Http::response(404, "Not Found", {"Content-Type: text/html"}, "<html>gone</html>"));
    thermostat.readOnce();
    // The body is stored and logged before the status is judged, so the document lines come ahead
    // of "POST Failed !". The name stays temper.xml, since text/html does not change the extension
    // the way an image type does.
    const QStringList expected = requestLines() + documentLogLines("text/html", "temper.xml") +
                                 QStringList{"RequestDone, no error. Status =404", "POST Failed !",
                                             "StatusCode   = 404", "ReasonPhrase = Not Found"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(dir.read("temper.xml"), "<html>gone</html>");
    // Empty, and not "No document received.": after an error status the document is not told at
    // all, although its file is there.
    EXPECT_TRUE(document.isEmpty());
    EXPECT_TRUE(datagrams().empty());
    // A failed reading is reported through its cause and reason. The separate error report stays
    // silent here, unlike for a value that is no number in the last test.
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, FailureCause::HttpError);
    EXPECT_EQ(failures[0].reason, "Not Found");
}

TEST_F(ReadingCycleTest, ARefusedConnectionIsLoggedWithItsErrorNumber)
{
    // Listening makes the system pick a free port, and closing leaves that port with nobody behind
    // it, so connecting is refused at once. The number has to be read before close(), as a server
    // that is not listening reports port 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    pointAt(port);
    thermostat.readOnce();
    // No request line is logged, because nothing was sent. The 404 comes from no server: it is
    // also what the log shows when a connection or the storing fails, so only the cause tells this
    // apart from a page that was not found.
    EXPECT_EQ(log, (QStringList{"Not using proxy", "RequestDone Error = 10061. Status = 404",
                                "POST Failed !", "StatusCode   = 404",
                                "ReasonPhrase = Connection refused (Error #10061)"}));
    EXPECT_TRUE(datagrams().empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, FailureCause::RefusedConnection);
    EXPECT_EQ(failures[0].reason, "Connection refused (Error #10061)");
}

// Whichever way an answer comes to have no body, the reading ends as NoReadings, with one line in
// place of the document and no command sent.
TEST_F(ReadingCycleTest, AnAnswerWithoutABodyIsNoDocumentAndDecidesNothing)
{
    // Two readable values, 99 and 1, in the redirect's own body. Were they taken for the document,
    // the difference of 98 would show up as values and a fan command.
    const QByteArray redirectBody = "<Corvus>\r\n<Sensors>\r\n<Temper>99</Temper>\r\n"
                                    "<Temper>1</Temper>\r\n";
    struct Case {
        const char* what;
        Http::Script first; // answers the request, or a redirect before the final answer
        Http::Script final = {};
    } cases[] = {
        {"204 without a length",
         {Http::send(Http::response(204, "No Content", {}, "", false)), Http::close()}},
        {"304 without a length",
         {Http::send(Http::response(304, "Not Modified", {}, "", false)), Http::close()}},
        {"text without a length, closed at once",
         {Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, "", false)),
          Http::close()}},
        {"an empty chunked body",
         {Http::send(Http::response(200, "OK",
                                    {"Content-Type: text/xml", "Transfer-Encoding: chunked"},
                                    "0\r\n\r\n", false)),
          Http::close()}},
        {"a redirect with a body, then an empty answer",
         {Http::send(Http::response(
              302, "Found", {"Location: /other.xml", "Content-Type: text/xml"}, redirectBody)),
          Http::close()},
         {Http::send(Http::response(204, "No Content", {}, "", false)), Http::close()}},
    };
    // The second pass puts an ordinary reading before each case. It leaves a stored temper.xml, a
    // told document and two values behind, so anything stale that is used again becomes visible.
    for (const bool afterAReading : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterAReading ? ", after a reading" : ""));
            if (afterAReading) {
                answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
                thermostat.readOnce();
                // Taking the datagrams here also empties the queue, so the check after the second
                // reading sees only what that reading sent.
                ASSERT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
            }
            server.answer(c.first);
            // Only the redirect row makes the client ask twice, so only that row needs a second
            // script.
            if (!c.final.empty())
                server.answer(c.final);
            // Failures add up from case to case and are cleared by hand. The document and the
            // values are not cleared here, so the checks below also show that a new reading drops
            // those of the last.
            failures.clear();
            thermostat.readOnce();
            EXPECT_EQ(document, QStringList{"No document received."});
            EXPECT_TRUE(values.empty()) << "no earlier document is read again";
            EXPECT_TRUE(datagrams().empty()) << "nothing may be decided";
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].cause, FailureCause::NoReadings);
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
    }
}

TEST_F(ReadingCycleTest, AStoredFileThatCannotBeCreatedFallsBackToTheDefaultName)
{
    std::filesystem::create_directory(dir.file("temper.xml"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    // indexOf() gives -1 when the line is missing, and mid(at + 1, 2) would then compare the first
    // two lines of the log, hence the assertion in between.
    const qsizetype at = log.indexOf("Document = temper.xml");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.mid(at + 1, 2), (QStringList{"Error opening file: Cannot create file temper.xml",
                                               "Using default file name: HttpTst.htm"}));
    EXPECT_EQ(dir.read("HttpTst.htm"), kDocument.toStdString());
    // Only the name of the file changes. The document is told in its five lines and decided on as
    // usual.
    EXPECT_EQ(document.size(), 5);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    // When the default name cannot be created either, the reading fails and
    // says why.
    std::filesystem::remove(dir.file("HttpTst.htm"));
    // The first reading stored its document under this name, so that file had to go before a
    // folder could take its place.
    std::filesystem::create_directory(dir.file("HttpTst.htm"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    // A body that cannot be stored ends the request itself: the storing error becomes the reason
    // phrase, and the document of the reading before is gone as well.
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Cannot create file HttpTst.htm"}));
    EXPECT_TRUE(document.isEmpty());
    EXPECT_TRUE(datagrams().empty());
}

// The stored name comes from the address a redirect leads to, so the unit can propose any name.
// The four here are the settings file, the same with a trailing dot, which Windows drops, a hidden
// name, and one with an encoded backslash. Each must end up under the default name.
TEST_F(ReadingCycleTest, ARedirectCanNeverOverwriteTheSettingsOrHideAFile)
{
    dir.write("QM37ini.txt", "[Settings]\nCommunity=lantern\n");
    for (const char* target : {"/QM37ini.txt", "/QM37ini.txt.", "/.bashrc", "/dir/a%5Cb"}) {
        server.answer(
            {Http::send(Http::response(302, "Found", {QByteArray("Location: ") + target})),
             Http::close()});
        answer(Http::response(200, "OK", {"Content-Type: text/plain"}, "evil"));
        thermostat.readOnce();
        EXPECT_EQ(dir.read("HttpTst.htm"), "evil") << target;
    }
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=lantern\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".bashrc")));
}

// Whatever replaces the stored file once the body is in (another program
// writing in the folder), the reading shows and decides on the bytes the
// unit sent.
TEST_F(ReadingCycleTest, AReadingDecidesOnTheBytesItReceivedNotOnTheFileReadBack)
{
    // Would decide the other way: 60.0 - 70.0 = -10, against 75.5 - 70.0 = 5.5 in the document the
    // unit sends.
    const std::string other =
        "<Corvus>\r\n<S>\r\n<Temper>60.0</Temper>\r\n<Temper>70.0</Temper>\r\n";
    // The slot runs inside the reading, as the line is logged: after the body has been stored and
    // before the values are told. Replacing the file any later would prove nothing about what the
    // decision rests on.
    QObject::connect(&thermostat, &Thermostat::logLine, [&](const QString& line) {
        if (line.startsWith("RequestDone"))
            dir.write("temper.xml", other);
    });
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_EQ(document, (QStringList{"<?xml version=\"1.0\"?>", "<Corvus>", "<Temper>75.5</Temper>",
                                     "<Temper>70.0</Temper>", "</Corvus>"}));
    EXPECT_EQ(values, (std::map<int, QString>{{1, "75.5"}, {2, "70.0"}}));
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
    EXPECT_EQ(dir.read("temper.xml"), other) << "the other writer's bytes stay";

    // A document that is no text: its size as received.
    answer(Http::response(200, "OK", {"Content-Type: image/gif"}, "GIF89a"));
    // Added beside the first handler, which goes on rewriting temper.xml. This one makes the
    // stored image 20 bytes long, while the size told must stay at the 6 received.
    QObject::connect(&thermostat, &Thermostat::logLine, [&](const QString& line) {
        if (line.startsWith("RequestDone"))
            dir.write("temper.gif", "GIF89a and much more");
    });
    thermostat.readOnce();
    EXPECT_EQ(document.value(1), "Document stored in 'temper.gif' Size=6");
}

// A unit that names its answers anew each time (here through redirects),
// and one that answers under the history file's name: a run stores under
// eight names at most, and never over a file of QM37's.
TEST_F(ReadingCycleTest, AUnitAnsweringUnderEverNewNamesAndUnderTheHistoryFilesName)
{
    dir.write("QM37ini.txt", "[Settings]\nHistoryFile=History.csv\n");
    // The history file's name reaches the thermostat through the settings, and that makes it a
    // name no document may be stored under.
    thermostat.startFromSettings(IniFile("./QM37ini.txt"));
    datagrams(); // the start-up commands
    pointAt(server.port());
    // Each call queues two scripts, since a reading that is redirected makes two requests. The
    // path given becomes the name the document would be stored under.
    auto readAs = [&](const QByteArray& path) {
        server.answer(
            {Http::send(Http::response(302, "Found", {"Location: " + path})), Http::close()});
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
        thermostat.readOnce();
    };
    for (int i = 0; i < 3; ++i)
        readAs("/temper.xml");
    EXPECT_TRUE(log.filter("Not stored").isEmpty()) << "one name, again and again";
    for (int i = 1; i <= 10; ++i) {
        readAs("/name" + QByteArray::number(i) + ".xml");
        // temper.xml counts once for its three readings, so name1 to name7 fill the eight. From
        // name8 on the file is missing and the log gives the reason.
        const bool stored = i <= 7; // with temper.xml, eight names
        EXPECT_EQ(std::filesystem::exists(dir.file("name" + std::to_string(i) + ".xml")), stored)
            << i;
        EXPECT_EQ(log.contains(QStringLiteral("Not stored as name%1.xml: this run has stored "
                                              "documents under 8 names already")
                                   .arg(i)),
                  !stored)
            << i;
    }
    // Spelled in another case than History.csv on purpose: the comparison ignores case, so the
    // name is refused on file systems that tell the two apart as well.
    readAs("/history.CSV");
    EXPECT_EQ(thermostat.documentFileName(), "HttpTst.htm");
    EXPECT_EQ(dir.read("HttpTst.htm"), kDocument.toStdString());
    // 3 readings as temper.xml, 10 under new names and 1 under the history's name. A document sent
    // to the default name costs no reading.
    EXPECT_EQ(taken.size(), 14u) << "every reading still decided";
    const std::string history = dir.read("History.csv");
    EXPECT_EQ(history.rfind("time,sensor1,sensor2,difference,fan\n", 0), 0u);
    // One header line and 14 readings make 15 line ends. Together with the search for "Corvus"
    // this shows that the history took every reading and no document.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 15) << history;
    EXPECT_EQ(history.find("Corvus"), std::string::npos);
}

// A link planted in the working folder under the document's name, or the
// default name, is never written through.
TEST_F(ReadingCycleTest, AStoredDocumentNeverFollowsALinkPlantedInTheFolder)
{
    namespace fs = std::filesystem;
    TempDir elsewhere;
    elsewhere.write("precious.txt", "keep me");
    dir.write("QM37ini.txt", "[Settings]\nCommunity=lantern\n");
    // The link points to a file that exists, so a plain open for writing would succeed and empty
    // it. The name has to count as one that cannot be created, which leads to the default name.
    fs::create_symlink(elsewhere.file("precious.txt"), dir.file("temper.xml"));

    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_TRUE(log.contains("Error opening file: Cannot create file temper.xml"));
    EXPECT_EQ(dir.read("HttpTst.htm"), kDocument.toStdString());
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    // The default name obeys the same rule: then nothing can be stored.
    fs::remove(dir.file("HttpTst.htm"));
    // A relative target is resolved from the folder of the link, so this one leads to the settings
    // file written above.
    fs::create_symlink("QM37ini.txt", dir.file("HttpTst.htm"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Cannot create file HttpTst.htm"}));
    EXPECT_TRUE(datagrams().empty());

    EXPECT_EQ(elsewhere.read("precious.txt"), "keep me");
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=lantern\n");
    // The link itself is still there: it was neither followed nor replaced by a document.
    EXPECT_TRUE(fs::is_symlink(dir.file("temper.xml")));
}

TEST_F(ReadingCycleTest, ADocumentLargerThanTheLimitFailsAndIsNotKept)
{
    // The answer announces no length, so the client cannot refuse it from the header and must
    // notice the limit while the body is arriving.
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"),
                   Http::fill(HttpCli::kMaxDocumentBytes + 100, "<Temper>1</Temper>\r\n")});
    thermostat.readOnce();
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           QStringLiteral("ReasonPhrase = Document larger than %1 bytes, the most "
                                          "that is stored")
                               .arg(HttpCli::kMaxDocumentBytes)}));
    // What had been written by then is removed, as DocumentStore does with any body ended as
    // incomplete.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temper.xml")));
    EXPECT_TRUE(datagrams().empty());
}

TEST_F(ReadingCycleTest, AConnectionResetEndsNoDocument)
{
    // Cut inside the second value, with no length given. An orderly close would end such a body
    // properly, and 75.2 against a 7 would switch the fan on. Only the reset shows that the
    // document is not whole.
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Corvus>\r\n"
                              "<Sensors>\r\n<Temper>75.2</Temper>\r\n<Temper>7"),
                   Http::reset()});
    thermostat.readOnce();
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Connection reset by peer (Error #10054)"}));
    EXPECT_TRUE(document.isEmpty());
    EXPECT_TRUE(datagrams().empty());
}

// A large text document: only its beginning is told, with how much more is
// stored; an output switched while it arrives goes out before the reading
// ends.
TEST_F(ReadingCycleTest, ALargeTextDocumentIsToldInPartAndARequestMeanwhileGoesOutAtOnce)
{
    // The filler makes up the rest after the head, so the body is exactly 8 MiB and the stored
    // file can be checked to the byte.
    const qint64 size = 8 * 1024 * 1024;
    const QByteArray head = "<Corvus>\r\n<Sensors>\r\n<Temper>70.0</Temper>\r\n"
                            "<Temper>75.0</Temper>\r\n";
    const QByteArray filler = "<Filler>0123456789</Filler>\r\n";
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + head),
                   Http::fill(size - head.size(), filler), Http::close()});
    // The timer puts the switch on the event loop instead of calling it from within the signal. It
    // can go out before the reading's own command only if events are handled while the body is
    // still arriving.
    QObject::connect(&thermostat, &Thermostat::documentArriving, &thermostat, [this] {
        QTimer::singleShot(0, &thermostat, [this] { thermostat.switchOutput(Output::Fan, true); });
    });
    thermostat.readOnce();

    // 70.0 - 75.0 = -5, so the reading turns the fan off again after the request turned it on. The
    // two different commands make the order visible.
    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOnTail), datagram(snmp::kFanOffTail)}))
        << "the request first, then the reading's decision";
    EXPECT_EQ(std::filesystem::file_size(dir.file("temper.xml")), std::uintmax_t(size));
    // About 1 MiB is told. A filler line is 29 bytes, so that is 36157 lines at most; the 6 more
    // leave room for the four head lines, a line cut short and the closing note.
    EXPECT_LE(document.size(), 1024 * 1024 / filler.size() + 6);
    // The head ends in a line break, so split() yields an empty fifth entry. Only the first four
    // are lines of the document.
    EXPECT_EQ(document.mid(0, 4), QString::fromLatin1(head).split("\r\n").mid(0, 4));
    EXPECT_TRUE(document.last().startsWith("[... ")) << document.last().toStdString();
    EXPECT_TRUE(document.last().endsWith(" more bytes in 'temper.xml']"));
    EXPECT_EQ(values[1], "70.0");
    EXPECT_EQ(events.filter(QRegularExpression("^fan ")),
              (QStringList{"fan on (request)", "fan off (reading)"}));
}

TEST_F(ReadingCycleTest, AStartWhileOneWaitsIsRefusedAndLogged)
{
    // hold() keeps the answer back until release(), so the first reading is surely still waiting
    // when the second start comes.
    server.answer({Http::hold(),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    // Another start while the unit holds its answer, then the answer.
    QObject::connect(&server, &Http::held, &thermostat, [this] {
        // Called from within the first readOnce(). The refused start returns at once, and only
        // then is the answer released; the other way round, the first reading might no longer be
        // waiting.
        thermostat.readOnce();
        server.release();
    });
    thermostat.readOnce();
    const qsizetype refused = log.indexOf("POST Failed !");
    ASSERT_GE(refused, 0);
    // Status 0 and an empty reason, since no answer has arrived that could have set them. The
    // first reading succeeds, so these are the only failure lines in the log.
    EXPECT_EQ(log.mid(refused, 3),
              (QStringList{"POST Failed !", "StatusCode   = 0", "ReasonPhrase = "}))
        << "what the client holds while it waits for the answer";
    EXPECT_EQ(events.count("started"), 1) << "the refused start touched nothing";
    EXPECT_EQ(events.count("refused"), 1);
    EXPECT_TRUE(failures.empty()) << "a refusal is no failed reading";
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(ReadingCycleTest, AValueThatIsNoNumberIsToldThenFailsWithAnErrorOnceUnwound)
{
    // The first value has a letter O where a zero belongs. Lines ending in a bare line feed, and
    // values followed by just "<", are still recognised.
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<Corvus>\n<S>\n<Temper>7O.2<\n<Temper>70<\n"));
    thermostat.readOnce();
    // A value is told before it is converted, so the faulty text is seen first. The conversion
    // ends the reading there: the second value, 70, is never told, and the error comes after the
    // failure.
    EXPECT_EQ(events.mid(events.size() - 3),
              (QStringList{"value 1: 7O.2", "failed: '7O.2' is not a valid floating point value",
                           "error: '7O.2' is not a valid floating point value"}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, FailureCause::NotANumber);
    EXPECT_FALSE(inProgressAtError) << "told once the reading has unwound";
    EXPECT_TRUE(taken.empty());
    // Waits a moment for a command instead of only looking at what has already arrived, so one
    // sent late would be caught too.
    EXPECT_EQ(unit.receive(100ms), std::nullopt);
}

} // namespace
} // namespace qm37::test
