// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/FormFixture.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/ScriptedHttpServer.h"

#include "engine/http/HttpCli.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

// Two readings, 75.5 and 70.0, on the lines with index 2 and 3. Their difference of 5.5 is above
// the 4 degrees that a DifferenceToTurnOn of 5 asks for, so a reading of this document ends in a
// fan-on command.
const QByteArray kDocument = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
                             "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

// Each test gets its own started form, window and HTTP server. A test queues its answers first and
// then clicks, because the click returns only when the reading has ended and nothing could be
// queued in between.
class ReadingCycleTest : public FormTest
{
  protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The fan goes on when the first reading exceeds the second by more than this value less
        // one, here 4 degrees.
        writeSettings("[Settings]\nDifferenceToTurnOn=5\n");
        startedForm();
        // A hidden window draws nothing, so the panels would stay behind the readings if the form
        // were not shown.
        form->show();
        pointAt(unit.port());
    }

    // Keeps the address in host as well as in the edit field, because the expected log lines and
    // the Host header are built from it. Call it before requestLines() or documentLogLines().
    void pointAt(quint16 port)
    {
        host = QStringLiteral("127.0.0.1:%1").arg(port);
        edit("IPAddress")->setText(host);
    }

    QString url() const { return "http://" + host + "/temper.xml"; }

    // Queues the script for one connection. A reading that follows a redirect uses up two of them.
    // The closing step also ends a body that was sent without a length.
    void answer(const QByteArray& response)
    {
        server.answer({Http::send(response), Http::close()});
    }

    // One reading, as a click on the read-once button starts it.
    void readOnce() { QTest::mouseClick(button("buReadTtures"), Qt::LeftButton); }

    // The log of a request that was sent: the proxy line, then each header line after "cmd> ". The
    // last entry is the empty line that ends the headers.
    QStringList requestLines() const
    {
        return {"Not using proxy",
                "cmd> POST /temper.xml HTTP/1.0",
                "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                "cmd> Connection: Keep-Alive",
                "cmd> Content-Type: text/plain",
                "cmd> User-Agent: Mozilla/4.0 (compatible; ICS)",
                "cmd> Host: " + host,
                "cmd> Content-Length: 0",
                "cmd> "};
    }

    // The four lines logged once the headers of an answer are in. The name is that of the stored
    // file, which for text comes from the address and not from the content type: a text/html
    // answer is still temper.xml.
    QStringList documentLogLines(const QString& contentType, const QString& name) const
    {
        return {contentType + " => " + name, "Location = " + url(), "URL = " + url(),
                "Document = " + name};
    }

    Http server;
    QString host;
};

TEST_F(ReadingCycleTest, AnOrdinaryReadingFromRequestToFanCommand)
{
    pointAt(server.port());
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();

    // The whole reading ran inside the click, so its results can be checked without waiting.
    ASSERT_EQ(server.allRequests().size(), 1);
    // The same lines as in the log, without the prefix and the proxy line, each ended by CR LF.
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
    const QStringList expected =
        requestLines() + documentLogLines("text/xml", "temper.xml") +
        QStringList{"RequestDone, no error. Status =200", "StatusCode = 200 (OK)"};
    EXPECT_EQ(logLines(), expected);
    // The file holds the body byte for byte, with its CR LF line ends, while the panel holds the
    // lines without them.
    EXPECT_EQ(dir.read("temper.xml"), kDocument.toStdString());
    EXPECT_EQ(documentLines(),
              (QStringList{"<?xml version=\"1.0\"?>", "<Corvus>", "<Temper>75.5</Temper>",
                           "<Temper>70.0</Temper>", "</Corvus>"}));
    EXPECT_EQ(label("laTS1")->text(), "75.5 deg F");
    EXPECT_EQ(label("laTS2")->text(), "70.0 deg F");
    // 75.5 - 70.0 = 5.5, which is more than 5 - 1 = 4, so exactly one command goes out and it is
    // the one for on.
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
}

TEST_F(ReadingCycleTest, WhatTheDocumentPanelShowsForEachKindOfAnswer)
{
    pointAt(server.port());
    // A null stored name means that the folder is not looked at. The cases cover an empty body, a
    // content type in capitals, a picture that is only named with its size, a chunked body whose
    // pieces "abc" and "de" are joined, and a body that ends with the connection.
    struct Case {
        QByteArray response;
        QStringList document;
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
    for (const Case& c : cases) {
        answer(c.response);
        readOnce();
        EXPECT_EQ(documentLines(), c.document) << c.response.toStdString();
        if (c.stored) {
            EXPECT_TRUE(std::filesystem::exists(dir.file(c.stored))) << c.stored;
        }
    }
}

// 401 is logged in the same form as a success, and its document is read and decides on the fan,
// unlike the 404 in the next test.
TEST_F(ReadingCycleTest, AnUnauthorisedAnswerStillCountsAsAReading)
{
    pointAt(server.port());
    answer(Http::response(401, "Unauthorized", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    EXPECT_TRUE(logLines().contains("StatusCode = 401 (Unauthorized)"));
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
}

TEST_F(ReadingCycleTest, AnErrorStatusIsLoggedAndSwitchesNothing)
{
    pointAt(server.port());
    answer(Http::response(404, "Not Found", {"Content-Type: text/html"}, "<html>gone</html>"));
    readOnce();
    // The transfer itself went well, so RequestDone reports no error; the failure lines follow
    // because of the status. The body is still stored under the document's name, but it is neither
    // shown nor used for a decision.
    const QStringList expected = requestLines() + documentLogLines("text/html", "temper.xml") +
                                 QStringList{"RequestDone, no error. Status =404", "POST Failed !",
                                             "StatusCode   = 404", "ReasonPhrase = Not Found"};
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(dir.read("temper.xml"), "<html>gone</html>");
    EXPECT_TRUE(documentLines().isEmpty());
    EXPECT_TRUE(datagrams().empty());
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(ReadingCycleTest, ARefusedConnectionIsLoggedWithItsErrorNumber)
{
    // Listening on a port the system picks and closing it again gives a port number on which
    // nothing answers.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    pointAt(port);
    readOnce();
    // No "cmd>" lines appear, as no request was sent. The status reads 404 although no server
    // answered: failures of the connection are logged with that number too.
    EXPECT_EQ(logLines(), (QStringList{"Not using proxy", "RequestDone Error = 10061. Status = 404",
                                       "POST Failed !", "StatusCode   = 404",
                                       "ReasonPhrase = Connection refused (Error #10061)"}));
    EXPECT_TRUE(datagrams().empty());
}

TEST_F(ReadingCycleTest, AnAnswerWithoutABodyIsNoDocumentAndDecidesNothing)
{
    pointAt(server.port());
    // Holds two valid readings, 99 and 1, at the right lines. If the body of the redirect were
    // taken for the document, the fan would be switched on and the test would notice.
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
    // The second round puts an ordinary reading before each case, to show that an empty answer
    // does not decide again on the document left from the reading before.
    for (const bool afterAReading : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterAReading ? ", after a reading" : ""));
            if (afterAReading) {
                answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
                readOnce();
                // Fetching the datagrams here also takes them out of the queue, so the check after
                // the empty answer sees only what that answer caused.
                ASSERT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
                // A marker that a processed reading would overwrite with its own value.
                label("laTS1")->setText("kept");
            }
            server.answer(c.first);
            // Only the redirect case has a second script, for the request that follows the
            // redirect.
            if (!c.final.empty())
                server.answer(c.final);
            readOnce();
            EXPECT_EQ(documentLines(), QStringList{"No document received."});
            EXPECT_TRUE(datagrams().empty()) << "nothing may be decided";
            if (afterAReading) {
                EXPECT_EQ(label("laTS1")->text(), "kept");
            }
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(errors.texts.empty()) << errors.texts.front().toStdString();
        }
    }
}

TEST_F(ReadingCycleTest, AStoredFileThatCannotBeCreatedFallsBackToTheDefaultName)
{
    pointAt(server.port());
    // A directory that already has the document's name makes creating the file fail.
    std::filesystem::create_directory(dir.file("temper.xml"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    const QStringList log = logLines();
    // indexOf gives -1 when the line is missing; the check below stops the test before that is
    // used as a position.
    const qsizetype at = log.indexOf("Document = temper.xml");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.mid(at + 1, 2), (QStringList{"Error opening file: Cannot create file temper.xml",
                                               "Using default file name: HttpTst.htm"}));
    EXPECT_EQ(dir.read("HttpTst.htm"), kDocument.toStdString());
    // The panel and the fan decision work as usual from the file under the default name.
    EXPECT_EQ(documentLines().size(), 5);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    // When the default name cannot be created either, the reading fails and
    // says why.
    std::filesystem::remove(dir.file("HttpTst.htm"));
    // The directory temper.xml is still there, so now both names are taken.
    std::filesystem::create_directory(dir.file("HttpTst.htm"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    // Although the server answered 200, a document that cannot be stored counts as a failed
    // request, with 404 as its status.
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Cannot create file HttpTst.htm"}));
    EXPECT_TRUE(documentLines().isEmpty());
    EXPECT_TRUE(datagrams().empty());
}

// The stored name follows the address after a redirect, so the server has a say in it. Names that
// must not be used give way to the default name, and the document is still stored.
TEST_F(ReadingCycleTest, ARedirectCanNeverOverwriteTheSettingsOrHideAFile)
{
    pointAt(server.port());
    writeSettings("[Settings]\nCommunity=lantern\n");
    // The settings file itself, its name with a final full stop, which Windows drops from file
    // names, a name that begins with a full stop, and one with an encoded backslash, which
    // separates folders on Windows.
    for (const char* target : {"/QM37ini.txt", "/QM37ini.txt.", "/.bashrc", "/dir/a%5Cb"}) {
        // The first connection gets the redirect, the second the document from the new address.
        server.answer(
            {Http::send(Http::response(302, "Found", {QByteArray("Location: ") + target})),
             Http::close()});
        answer(Http::response(200, "OK", {"Content-Type: text/plain"}, "evil"));
        readOnce();
        EXPECT_EQ(dir.read("HttpTst.htm"), "evil") << target;
    }
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=lantern\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file(".bashrc")));
}

// A link planted in the working folder under the document's name, or the
// default name, is never written through.
TEST_F(ReadingCycleTest, AStoredDocumentNeverFollowsALinkPlantedInTheFolder)
{
    namespace fs = std::filesystem;
    pointAt(server.port());
    TempDir elsewhere;
    elsewhere.write("precious.txt", "keep me");
    writeSettings("[Settings]\nCommunity=lantern\n");
    // The link leads out of the working folder. Writing through it would replace the text of
    // precious.txt.
    fs::create_symlink(elsewhere.file("precious.txt"), dir.file("temper.xml"));

    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    EXPECT_TRUE(logLines().contains("Error opening file: Cannot create file temper.xml"));
    EXPECT_EQ(dir.read("HttpTst.htm"), kDocument.toStdString());
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});

    // The default name obeys the same rule: then nothing can be stored.
    fs::remove(dir.file("HttpTst.htm"));
    // The target is relative, so it is looked up in the link's own folder, where it is the
    // settings file. With temper.xml still a link, neither name can be used.
    fs::create_symlink("QM37ini.txt", dir.file("HttpTst.htm"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Cannot create file HttpTst.htm"}));
    EXPECT_TRUE(datagrams().empty());

    EXPECT_EQ(elsewhere.read("precious.txt"), "keep me");
    EXPECT_EQ(dir.read("QM37ini.txt"), "[Settings]\nCommunity=lantern\n");
    // is_symlink looks at the link and not at its target, so this shows that the refused link was
    // left in place and not replaced by a file.
    EXPECT_TRUE(fs::is_symlink(dir.file("temper.xml")));
}

TEST_F(ReadingCycleTest, ADocumentLargerThanTheLimitFailsAndIsNotKept)
{
    pointAt(server.port());
    // No length is announced, so the limit can only be noticed while the body is coming in, after
    // part of it has been received.
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"),
                   Http::fill(HttpCli::kMaxDocumentBytes + 100, "<Temper>1</Temper>\r\n")});
    readOnce();
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           QStringLiteral("ReasonPhrase = Document larger than %1 bytes, the most "
                                          "that is stored")
                               .arg(HttpCli::kMaxDocumentBytes)}));
    // What had arrived before the limit does not stay behind as a file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("temper.xml")));
    EXPECT_TRUE(datagrams().empty());
}

TEST_F(ReadingCycleTest, AConnectionResetEndsNoDocument)
{
    pointAt(server.port());
    // Without a length, an ordinary close would be the proper end of this body. The reset comes in
    // the middle of the second reading, after "7", and has to be told apart from such a close.
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<Corvus>\r\n"
                              "<Sensors>\r\n<Temper>75.2</Temper>\r\n<Temper>7"),
                   Http::reset()});
    readOnce();
    // The number is the Winsock code for a connection reset.
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Connection reset by peer (Error #10054)"}));
    EXPECT_TRUE(documentLines().isEmpty());
    EXPECT_TRUE(datagrams().empty());
}

// A large text document: the panel shows its beginning and says how much
// more is stored; a click made while it arrives is handled before the
// reading ends.
TEST_F(ReadingCycleTest, ALargeTextDocumentIsShownInPartAndTheWindowGoesOn)
{
    pointAt(server.port());
    const qint64 size = 8 * 1024 * 1024;
    // 70.0 is below 75.0, so the reading itself must switch the fan off. The click asks for on,
    // which lets the order of the two commands be seen.
    const QByteArray head = "<Corvus>\r\n<Sensors>\r\n<Temper>70.0</Temper>\r\n"
                            "<Temper>75.0</Temper>\r\n";
    const QByteArray filler = "<Filler>0123456789</Filler>\r\n";
    // The filler makes up the rest after the head, so the body is exactly 8 MiB long.
    server.answer({Http::send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + head),
                   Http::fill(size - head.size(), filler), Http::close()});
    // The click is made as the body begins, while the rest still arrives.
    bool clicked = false;
    // "Document = temper.xml" is logged when the headers are in and the body begins. The flag
    // makes sure that only one click is made, as the text may change again with the same last
    // line.
    QObject::connect(memo("DisplayMemo"), &Memo::textChanged, form.get(), [&] {
        if (!clicked && memo("DisplayMemo")->line(memo("DisplayMemo")->lineCount() - 1) ==
                            "Document = temper.xml") {
            clicked = true;
            // The click is put off to the event loop, so it does not run inside the memo's own
            // signal.
            QTimer::singleShot(0, form.get(),
                               [this] { QTest::mouseClick(button("buFanOn"), Qt::LeftButton); });
        }
    });
    readOnce();

    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOnTail), datagram(snmp::kFanOffTail)}))
        << "the click first, then the reading's decision";
    EXPECT_EQ(std::filesystem::file_size(dir.file("temper.xml")), std::uintmax_t(size));
    const QStringList shown = documentLines();
    // A filler line has 29 bytes, so 1 MiB holds 36157 of them, and six more lines are allowed for
    // the head and the closing note. The whole document would be about 289000 lines.
    EXPECT_LE(shown.size(), 1024 * 1024 / filler.size() + 6);
    // The head ends with a line break, so the split gives an empty fifth part, which mid() leaves
    // out.
    EXPECT_EQ(shown.mid(0, 4), QString::fromLatin1(head).split("\r\n").mid(0, 4));
    EXPECT_TRUE(shown.last().startsWith("[... ")) << shown.last().toStdString();
    EXPECT_TRUE(shown.last().endsWith(" more bytes in 'temper.xml']"));
    EXPECT_EQ(label("laTS1")->text(), "70.0 deg F");
    EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
}

TEST_F(ReadingCycleTest, TicksDuringASlowReadingAreRefusedAndTheReadingCompletes)
{
    pointAt(server.port());
    // The wait is long enough for several ticks of the timer to fall into the one open request.
    server.answer({Http::wait(2500),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    // Both recorders are attached before the click, so that the first reading is recorded from its
    // first line.
    LogRecorder log;
    log.attach(memo("DisplayMemo"));
    LogRecorder document;
    document.attach(memo("DocumentMemo"));

    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    ASSERT_TRUE(log.waitFor("StatusCode = 200 (OK)", 0, 15000)) << log.dump();
    // The same button switches repeat mode off again; otherwise further ticks would add requests
    // and commands to those counted below.
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);

    // The slow reading's own lines, with the refusals of the ticks that came
    // while it waited in between.
    const qsizetype begin = log.lines().indexOf("Not using proxy");
    const qsizetype end = log.lines().indexOf("StatusCode = 200 (OK)");
    ASSERT_GE(begin, 0);
    // Takes both ends in: with begin at 2 and end at 20 it would be 19 lines.
    const QStringList cycle = log.lines().mid(begin, end + 1 - begin);
    int refusals = 0;
    // Each refusal is a group of three lines. The bound is checked before the two lines after the
    // first are read.
    for (qsizetype i = cycle.indexOf("POST Failed !"); i >= 0;
         i = cycle.indexOf("POST Failed !", i + 1)) {
        ++refusals;
        ASSERT_LT(i + 2, cycle.size());
        EXPECT_TRUE(cycle[i + 1].startsWith("StatusCode   = ")) << log.dump();
        EXPECT_TRUE(cycle[i + 2].startsWith("ReasonPhrase = ")) << log.dump();
    }
    EXPECT_GE(refusals, 2) << log.dump();
    EXPECT_TRUE(cycle.contains("RequestDone, no error. Status =200"));
    // The refused ticks did not clear the document or mix anything into it.
    EXPECT_EQ(document.lines().mid(document.lines().indexOf("<?xml version=\"1.0\"?>"), 5),
              (QStringList{"<?xml version=\"1.0\"?>", "<Corvus>", "<Temper>75.5</Temper>",
                           "<Temper>70.0</Temper>", "</Corvus>"}));
    EXPECT_EQ(label("laTS1")->text(), "75.5 deg F");
    EXPECT_EQ(label("laTS2")->text(), "70.0 deg F");
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
    // A refused tick is turned away before anything is sent, so the server saw only the slow
    // request.
    EXPECT_EQ(server.allRequests().size(), 1);
}

TEST_F(ReadingCycleTest, AnErrorBoxLeftOpenDoesNotStopRepeatMode)
{
    pointAt(server.port());
    errors.closeAtOnce = false;
    // The first value has a letter O in place of the zero, so converting it fails and the error
    // box opens.
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<Corvus>\r\n<Sensors>\r\n<Temper>7O.2</Temper>\r\n"
                          "<Temper>70.0</Temper>\r\n"));
    // How many ticks pass while the box is open is not fixed, so there are more answers than
    // should be needed.
    for (int i = 0; i < 20; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));

    // The box's own event loop runs beneath everything that happens while
    // it is open, so the look at it is taken from inside that loop.
    bool looked = false;
    bool stillOpen = false;
    int requestsWhileOpen = 0;
    std::vector<std::string> sentWhileOpen;
    // The signal comes as the box is being shown. The zero timer moves the look into the box's
    // event loop, where the box is really open and ticks go on.
    QObject::connect(Application::instance(), &Application::errorBoxShowing, form.get(), [&] {
        QTimer::singleShot(0, form.get(), [&] {
            const int before = int(server.allRequests().size());
            (void)QTest::qWaitFor([&] { return server.allRequests().size() >= before + 3; }, 15000);
            requestsWhileOpen = int(server.allRequests().size()) - before;
            stillOpen = Application::instance()->errorBox() != nullptr;
            sentWhileOpen = datagrams(std::chrono::milliseconds(50));
            // Repeat mode is switched off before the box is closed, so that no further reading
            // starts once the look is over. The flag is set last, because the test goes on as soon
            // as it sees it.
            QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
            if (QMessageBox* box = Application::instance()->errorBox())
                box->accept();
            looked = true;
        });
    });

    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, kHangGuardMs));
    ASSERT_FALSE(errors.texts.empty());
    // The box shows the message with a full stop at its end, which the error raised by the stage
    // does not have.
    EXPECT_EQ(errors.texts[0], "'7O.2' is not a valid floating point value.");
    EXPECT_EQ(errors.texts.size(), 1u);
    EXPECT_TRUE(stillOpen);
    EXPECT_GE(requestsWhileOpen, 3);
    // One less than the requests, since a request is counted when it reaches the server and its
    // command follows only after the answer.
    EXPECT_GE(sentWhileOpen.size(), 2u);
    for (const std::string& d : sentWhileOpen)
        EXPECT_EQ(d, datagram(snmp::kFanOnTail));
}

TEST_F(ReadingCycleTest, RepeatModeReadsEveryTickAndStopsWhenSwitchedOff)
{
    pointAt(server.port());
    // Switched on and off again within one interval: no reading at all.
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Stop Reading Repeatedly");
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Read Repeatedly");
    EXPECT_FALSE(timer()->isActive());
    // Long enough for a tick to come if the timer had been left running.
    QTest::qWait(1000);
    EXPECT_EQ(server.connectionCount(), 0);

    for (int i = 0; i < 2; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    std::vector<std::string> sent;
    // Each call to datagrams() takes out what has arrived, so the commands are gathered in sent
    // until there are two. Waiting for commands and not for requests means that both readings have
    // been decided.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (std::string& d : datagrams(std::chrono::milliseconds(0)))
                sent.push_back(std::move(d));
            return sent.size() >= 2;
        },
        kHangGuardMs));
    EXPECT_EQ(server.allRequests().size(), 2);
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_FALSE(timer()->isActive());
    // The count is taken after the switch-off and compared after a further wait, which would show
    // any late tick.
    const qsizetype requests = server.allRequests().size();
    QTest::qWait(1200);
    EXPECT_EQ(server.allRequests().size(), requests);
}

TEST_F(ReadingCycleTest, QuitDuringAReadingAbortsItAndCloses)
{
    pointAt(server.port());
    server.answer({Http::hang()});
    // Set up before the click, because readOnce() does not return while the server stays silent;
    // the timer runs inside the waiting reading. Only the abort lets that call come back.
    QTimer::singleShot(200, form.get(),
                       [this] { QTest::mouseClick(button("buQuit"), Qt::LeftButton); });
    readOnce();
    EXPECT_FALSE(form->isVisible());
    // What was logged after the window closed shows when it is shown again.
    form->show();
    EXPECT_EQ(logLines().mid(logLines().size() - 3),
              (QStringList{"POST Failed !", "StatusCode   = 404",
                           "ReasonPhrase = Connection aborted on request"}));
}

// The panels are drawn once a reading is done, and while a slow one waits
// they still show its lines as they come; a click finds them up to date.
TEST_F(ReadingCycleTest, ThePanelsKeepUpWithASlowReadingAndAClickFindsThemUpToDate)
{
    pointAt(server.port());
    server.answer({Http::wait(1500),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QStringList seenByTheClick;
    QStringList seenWhileWaiting;
    // Both timers fall within the 1500 ms in which the server stays silent, so only the request
    // can be in the log by then.
    QTimer::singleShot(600, form.get(), [&] { seenWhileWaiting = logLines(); });
    QTimer::singleShot(700, form.get(), [&] {
        QTest::mouseClick(button("buFanOff"), Qt::LeftButton);
        seenByTheClick = logLines();
    });
    readOnce();
    EXPECT_EQ(seenWhileWaiting, requestLines());
    // The fan click is handled during the reading and adds no line to the log.
    EXPECT_EQ(seenByTheClick, requestLines());
    EXPECT_EQ(logLines().last(), "StatusCode = 200 (OK)");
    EXPECT_EQ(documentLines().size(), 5);
}

// A window nobody sees draws nothing; shown again it shows the latest
// reading, the labels as they are.
TEST_F(ReadingCycleTest, AHiddenWindowShowsTheLatestReadingWhenShownAgain)
{
    pointAt(server.port());
    form->hide();
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<Corvus>\r\n<Sensors>\r\n<Temper>80.5</Temper>\r\n"
                          "<Temper>70.0</Temper>\r\n"));
    // Taken after hiding, as the text that must not change while two readings go by.
    const QStringList logBefore = logLines();
    readOnce();
    readOnce();
    EXPECT_EQ(logLines(), logBefore) << "nothing drawn while hidden";
    // The labels are kept up to date even while hidden, and each reading sends its command: 5.5
    // and then 10.5 degrees are both above the 4 needed.
    EXPECT_EQ(label("laTS1")->text(), "80.5 deg F");
    EXPECT_EQ(datagrams().size(), 2u);

    form->show();
    EXPECT_EQ(logLines().first(), "Not using proxy");
    EXPECT_EQ(logLines().last(), "StatusCode = 200 (OK)");
    // Only the last reading is in the log: nine request lines, four about the document and two
    // about the status, 15 in all.
    EXPECT_EQ(logLines().size(), requestLines().size() + 6);
    EXPECT_EQ(documentLines(), (QStringList{"<Corvus>", "<Sensors>", "<Temper>80.5</Temper>",
                                            "<Temper>70.0</Temper>"}));
}

TEST_F(ReadingCycleTest, HiddenPanelsStayHiddenThroughACycle)
{
    pointAt(server.port());
    QTest::mouseClick(button("buHideMemos"), Qt::LeftButton);
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    EXPECT_FALSE(memo("DisplayMemo")->isVisible());
    EXPECT_FALSE(memo("DocumentMemo")->isVisible());
    QTest::mouseClick(button("buShowMemos"), Qt::LeftButton);
    EXPECT_TRUE(memo("DisplayMemo")->isVisible());
    // The document that came while the panels were hidden is there when they are shown again.
    EXPECT_EQ(documentLines().size(), 5);
}

} // namespace
} // namespace qm37::test
