// SPDX-License-Identifier: GPL-3.0-or-later
// A reading through the window: what only the window does with it (the
// repeat button, the error box, Quit, the panels drawn and hidden). What the
// reading itself does is the engine's, tested in tests/engine/.
#include "tests/app/FormFixture.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/ScriptedHttpServer.h"

#include "app/PanelFeed.h"
#include "engine/Thermostat.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

const QByteArray kDocument = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
                             "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

// A text document of lineCount lines: the first line given, the two
// readings, then numbered lines.
struct LongText {
    QByteArray body;
    QStringList lines;
};
LongText longText(const QString& first, int lineCount)
{
    LongText text;
    text.lines = {first, "S", "<Temper>75.5</Temper>", "<Temper>70.0</Temper>"};
    for (int i = 4; i < lineCount; ++i)
        text.lines << QStringLiteral("line %1").arg(i);
    text.body = text.lines.join("\r\n").toLatin1() + "\r\n";
    return text;
}

// Everything a widget draws while it is watched.
class PaintWatch : public QObject
{
  public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    QRegion region;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class FormReadingTest : public FormTest
{
  protected:
    void SetUp() override
    {
        FormTest::SetUp();
        writeSettings("[Settings]\nDifferenceToTurnOn=5\n");
        startedForm();
        form->show();
        pointAt(unit.port());
    }

    void pointAt(quint16 port)
    {
        host = QStringLiteral("127.0.0.1:%1").arg(port);
        edit("IPAddress")->setText(host);
    }

    void answer(const QByteArray& response)
    {
        server.answer({Http::send(response), Http::close()});
    }

    // One reading, as a click on the read-once button starts it.
    void readOnce() { QTest::mouseClick(button("buReadTtures"), Qt::LeftButton); }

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

    Http server;
    QString host;
};

TEST_F(FormReadingTest, AnErrorBoxLeftOpenDoesNotStopRepeatMode)
{
    pointAt(server.port());
    errors.closeAtOnce = false;
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<Corvus>\r\n<Sensors>\r\n<Temper>7O.2</Temper>\r\n"
                          "<Temper>70.0</Temper>\r\n"));
    for (int i = 0; i < 20; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));

    // The box's own event loop runs beneath everything that happens while
    // it is open, so the look at it is taken from inside that loop.
    bool looked = false;
    bool stillOpen = false;
    int requestsWhileOpen = 0;
    std::vector<std::string> sentWhileOpen;
    QObject::connect(Application::instance(), &Application::errorBoxShowing, form.get(), [&] {
        QTimer::singleShot(0, form.get(), [&] {
            const int before = int(server.allRequests().size());
            (void)QTest::qWaitFor([&] { return server.allRequests().size() >= before + 3; }, 15000);
            requestsWhileOpen = int(server.allRequests().size()) - before;
            stillOpen = Application::instance()->errorBox() != nullptr;
            sentWhileOpen = datagrams(std::chrono::milliseconds(50));
            QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
            if (QMessageBox* box = Application::instance()->errorBox())
                box->accept();
            looked = true;
        });
    });

    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }, kHangGuardMs));
    ASSERT_FALSE(errors.texts.empty());
    EXPECT_EQ(errors.texts[0], "'7O.2' is not a valid floating point value.");
    EXPECT_EQ(errors.texts.size(), 1u);
    EXPECT_TRUE(stillOpen);
    EXPECT_GE(requestsWhileOpen, 3);
    EXPECT_GE(sentWhileOpen.size(), 2u);
    for (const std::string& d : sentWhileOpen)
        EXPECT_EQ(d, datagram(snmp::kFanOnTail));
}

TEST_F(FormReadingTest, RepeatModeReadsEveryTickAndStopsWhenSwitchedOff)
{
    pointAt(server.port());
    // Switched on and off again within one interval: no reading at all.
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Stop Reading Repeatedly");
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Read Repeatedly");
    EXPECT_FALSE(timer()->isActive());
    QTest::qWait(1000);
    EXPECT_EQ(server.connectionCount(), 0);

    for (int i = 0; i < 2; ++i)
        answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    std::vector<std::string> sent;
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
    const qsizetype requests = server.allRequests().size();
    QTest::qWait(1200);
    EXPECT_EQ(server.allRequests().size(), requests);
}

// Repeat mode is the thermostat's: the button says what it is, whoever
// switched it (another face, qm37-demo).
TEST_F(FormReadingTest, TheRepeatButtonFollowsRepeatModeWhoeverSwitchesIt)
{
    auto* thermostat = form->findChild<Thermostat*>();
    ASSERT_NE(thermostat, nullptr);
    thermostat->setRepeating(true);
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Stop Reading Repeatedly");
    EXPECT_TRUE(timer()->isActive());
    QTest::mouseClick(button("buReadRepeatedly"), Qt::LeftButton);
    EXPECT_FALSE(thermostat->repeating());
    EXPECT_EQ(button("buReadRepeatedly")->text(), "Read Repeatedly");
}

TEST_F(FormReadingTest, QuitDuringAReadingAbortsItAndCloses)
{
    pointAt(server.port());
    server.answer({Http::hang()});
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
TEST_F(FormReadingTest, ThePanelsKeepUpWithASlowReadingAndAClickFindsThemUpToDate)
{
    pointAt(server.port());
    server.answer({Http::wait(1500),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QStringList seenByTheClick;
    QStringList seenWhileWaiting;
    QTimer::singleShot(600, form.get(), [&] { seenWhileWaiting = logLines(); });
    QTimer::singleShot(700, form.get(), [&] {
        QTest::mouseClick(button("buFanOff"), Qt::LeftButton);
        seenByTheClick = logLines();
    });
    readOnce();
    EXPECT_EQ(seenWhileWaiting, requestLines());
    EXPECT_EQ(seenByTheClick, requestLines());
    EXPECT_EQ(logLines().last(), "StatusCode = 200 (OK)");
    EXPECT_EQ(documentLines().size(), 5);
}

// A window nobody sees draws nothing; shown again it shows the latest
// reading, the labels as they are.
TEST_F(FormReadingTest, AHiddenWindowShowsTheLatestReadingWhenShownAgain)
{
    pointAt(server.port());
    form->hide();
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"},
                          "<Corvus>\r\n<Sensors>\r\n<Temper>80.5</Temper>\r\n"
                          "<Temper>70.0</Temper>\r\n"));
    const QStringList logBefore = logLines();
    readOnce();
    readOnce();
    EXPECT_EQ(logLines(), logBefore) << "nothing drawn while hidden";
    EXPECT_EQ(label("laTS1")->text(), "80.5 deg F");
    EXPECT_EQ(datagrams().size(), 2u);

    form->show();
    EXPECT_EQ(logLines().first(), "Not using proxy");
    EXPECT_EQ(logLines().last(), "StatusCode = 200 (OK)");
    EXPECT_EQ(logLines().size(), requestLines().size() + 6);
    EXPECT_EQ(documentLines(), (QStringList{"<Corvus>", "<Sensors>", "<Temper>80.5</Temper>",
                                            "<Temper>70.0</Temper>"}));
}

// A long text document goes into its panel part by part, so the window
// serves its events meanwhile: a click made as the reading ends is handled
// before the document is whole, and the panel ends showing all of it.
TEST_F(FormReadingTest, ALongDocumentGoesInPartByPartWhileClicksAreServed)
{
    pointAt(server.port());
    const int lineCount = 10 * int(PanelFeed::kStepLines);
    const LongText text = longText("C", lineCount);
    const QStringList& lines = text.lines;
    answer(Http::response(200, "OK", {"Content-Type: text/plain"}, text.body));
    Memo* panel = memo("DocumentMemo");
    int shownAtClick = -1;
    QObject::connect(form->findChild<Thermostat*>(), &Thermostat::readingTaken, form.get(), [&] {
        QTimer::singleShot(0, form.get(), [&] {
            QTest::mouseClick(button("buFanOff"), Qt::LeftButton);
            shownAtClick = panel->lineCount();
        });
    });
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAtClick >= 0; }, kHangGuardMs));
    EXPECT_GT(shownAtClick, 0) << "the top comes first";
    EXPECT_LT(shownAtClick, lineCount);
    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOnTail), datagram(snmp::kFanOffTail)}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->lineCount() == lineCount; }, kHangGuardMs));
    EXPECT_EQ(documentLines(), lines);
    EXPECT_EQ(label("laTS1")->text(), "75.5 deg F");
}

// A reading that begins while a long document still goes in takes its
// place: the panel settles on the newer document, whole and alone, and the
// rest of the older one never follows.
TEST_F(FormReadingTest, ADocumentThatComesWhileALongOneGoesInTakesItsPlace)
{
    pointAt(server.port());
    QByteArray longBody = "C\r\nS\r\n<Temper>75.5</Temper>\r\n<Temper>70.0</Temper>\r\n";
    // Short lines, as many as a panel shows: the most steps.
    longBody.resize(1024 * 1024, 'a');
    for (qsizetype at = longBody.size() - 1; at > 60; at -= 2)
        longBody[at] = '\n';
    answer(Http::response(200, "OK", {"Content-Type: text/plain"}, longBody));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    auto* feed = form->findChild<PanelFeed*>();
    ASSERT_NE(feed, nullptr);
    int taken = 0;
    bool loadingAtSecond = false;
    auto* thermostat = form->findChild<Thermostat*>();
    QObject::connect(thermostat, &Thermostat::readingStarted, form.get(), [&] {
        if (taken == 1)
            loadingAtSecond = feed->documentLoading();
    });
    QObject::connect(thermostat, &Thermostat::readingTaken, form.get(), [&] { ++taken; });
    readOnce();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return taken == 1 && feed->documentLoading(); }, kHangGuardMs));
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken == 2; }, kHangGuardMs));
    ASSERT_TRUE(loadingAtSecond) << "the long document was whole before the next reading began";
    const QStringList shortOne = {"<?xml version=\"1.0\"?>", "<Corvus>", "<Temper>75.5</Temper>",
                                  "<Temper>70.0</Temper>", "</Corvus>"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return documentLines() == shortOne; }, kHangGuardMs))
        << documentLines().size() << " lines";
    EXPECT_FALSE(feed->documentLoading());
    QTest::qWait(200);
    EXPECT_EQ(documentLines(), shortOne);
}

// A long document whose first line changes with every reading, the next
// one coming while the last still goes in: that line is edited in place
// and the document goes on going in where it was, so that it gets in
// whole however often readings come; nothing already in is taken out.
TEST_F(FormReadingTest, ALongDocumentGoesOnGoingInWhenOnlyItsFirstLineChanges)
{
    pointAt(server.port());
    const LongText second = longText("C 2", 10 * int(PanelFeed::kStepLines));
    answer(Http::response(200, "OK", {"Content-Type: text/plain"},
                          longText("C 1", 10 * int(PanelFeed::kStepLines)).body));
    answer(Http::response(200, "OK", {"Content-Type: text/plain"}, second.body));
    auto* feed = form->findChild<PanelFeed*>();
    int taken = 0;
    QObject::connect(form->findChild<Thermostat*>(), &Thermostat::readingTaken, form.get(),
                     [&] { ++taken; });
    readOnce();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return taken == 1 && feed->documentLoading(); }, kHangGuardMs));
    int mostRemoved = 0;
    QObject::connect(memo("DocumentMemo")->document(), &QTextDocument::contentsChange,
                     [&](int, int removed, int) { mostRemoved = std::max(mostRemoved, removed); });
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken == 2; }, kHangGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !feed->documentLoading(); }, kHangGuardMs));
    EXPECT_EQ(documentLines(), second.lines);
    EXPECT_EQ(mostRemoved, 1);
}

// A document whose readings moved changes only what differs in the panel:
// one edit, of the reading's last digit.
TEST_F(FormReadingTest, AMovedReadingChangesOnlyItsLinesInThePanel)
{
    pointAt(server.port());
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    QByteArray moved = kDocument;
    moved.replace("75.5", "75.6");
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, moved));
    int taken = 0;
    QObject::connect(form->findChild<Thermostat*>(), &Thermostat::readingTaken, form.get(),
                     [&] { ++taken; });
    readOnce();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return taken == 1 && documentLines().size() == 5; }, kHangGuardMs));
    const QString before = memo("DocumentMemo")->toPlainText();
    std::vector<std::array<int, 3>> edits;
    QObject::connect(memo("DocumentMemo")->document(), &QTextDocument::contentsChange,
                     [&](int from, int removed, int added) {
                         edits.push_back({from, removed, added});
                     });
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return documentLines().value(2) == "<Temper>75.6</Temper>"; },
                                kHangGuardMs));
    QTest::qWait(200);
    const int digit = int(before.indexOf("75.5")) + 3;
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], (std::array<int, 3>{digit, 1, 1}));
    EXPECT_EQ(label("laTS1")->text(), "75.6 deg F");
}

// A line too long for one step (a unit may send a megabyte on one line)
// goes in on its own the first time; when the next document keeps it and
// only its first line changes, that line alone is edited where it differs
// and drawn again: the long line is neither taken out, nor laid out, nor
// drawn again.
TEST_F(FormReadingTest, ALongLineKeptBetweenDocumentsIsLeftInItsPanel)
{
    pointAt(server.port());
    const QByteArray longLine(4 * PanelFeed::kStepChars, 'x');
    const QByteArray rest =
        "S\r\n<Temper>75.5</Temper>\r\n<Temper>70.0</Temper>\r\n" + longLine + "\r\nend\r\n";
    answer(Http::response(200, "OK", {"Content-Type: text/plain"}, "C 1\r\n" + rest));
    answer(Http::response(200, "OK", {"Content-Type: text/plain"}, "C 2\r\n" + rest));
    auto* feed = form->findChild<PanelFeed*>();
    int taken = 0;
    QObject::connect(form->findChild<Thermostat*>(), &Thermostat::readingTaken, form.get(),
                     [&] { ++taken; });
    Memo* panel = memo("DocumentMemo");
    auto drawn = std::make_unique<PaintWatch>(*panel->viewport());
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return taken == 1 && documentLines().size() == 6 && !feed->documentLoading(); },
        kHangGuardMs));
    EXPECT_EQ(documentLines().value(4).size(), longLine.size());
    // The long line drawn too.
    QTest::qWait(200);
    EXPECT_GT(drawn->region.boundingRect().bottom(), 5 * panel->fontMetrics().lineSpacing());
    drawn.reset();
    std::vector<std::array<int, 3>> edits;
    QObject::connect(panel->document(), &QTextDocument::contentsChange,
                     [&](int from, int removed, int added) {
                         edits.push_back({from, removed, added});
                     });
    PaintWatch painted(*panel->viewport());
    readOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return documentLines().value(0) == "C 2"; }, kHangGuardMs));
    QTest::qWait(200);
    EXPECT_EQ(edits, (std::vector<std::array<int, 3>>{{2, 1, 1}}));
    // Drawn again: the first line, and nothing below the second.
    ASSERT_FALSE(painted.region.isEmpty());
    EXPECT_LT(painted.region.boundingRect().bottom(), 2 * panel->fontMetrics().lineSpacing() + 8);
    EXPECT_EQ(documentLines().value(4).size(), longLine.size());
    EXPECT_EQ(documentLines().value(5), "end");
}

TEST_F(FormReadingTest, HiddenPanelsStayHiddenThroughACycle)
{
    pointAt(server.port());
    QTest::mouseClick(button("buHideMemos"), Qt::LeftButton);
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    readOnce();
    EXPECT_FALSE(memo("DisplayMemo")->isVisible());
    EXPECT_FALSE(memo("DocumentMemo")->isVisible());
    QTest::mouseClick(button("buShowMemos"), Qt::LeftButton);
    EXPECT_TRUE(memo("DisplayMemo")->isVisible());
    EXPECT_EQ(documentLines().size(), 5);
}

} // namespace
} // namespace qm37::test
