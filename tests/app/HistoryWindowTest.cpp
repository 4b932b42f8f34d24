// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature history through the window: what a reading records (and a
// failed one does not), the CSV file it is appended to, and the chart that
// Ctrl+H or a double click opens, its series and exports.
#include "app/HistoryWindow.h"
#include "core/reading/History.h"
#include "engine/reading/HistoryFile.h"
#include "tests/app/FormFixture.h"
#include "tests/support/Contrast.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QAccessible>
#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QImage>
#include <QKeySequence>
#include <QLineSeries>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

QLineSeries* seriesNamed(QChart* chart, const QString& name)
{
    for (QAbstractSeries* series : chart->series())
        if (series->name() == name)
            return qobject_cast<QLineSeries*>(series);
    return nullptr;
}

QList<qreal> values(QLineSeries* series)
{
    QList<qreal> ys;
    for (const QPointF& p : series->points())
        ys << p.y();
    return ys;
}

class HistoryWindowTest : public FormTest
{
  protected:
    void start(const std::string& more = {})
    {
        writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                      "\nDifferenceToTurnOn=5\n" + more);
        startedForm();
        form->show();
    }
    void readOnce() { QTest::mouseClick(button("buReadTtures"), Qt::LeftButton); }
    HistoryWindow* chartWindow() const { return form->findChild<HistoryWindow*>(); }

    // A click on an export button, the file chosen in the dialog, and yes
    // said to replacing what is there.
    void exportTo(const char* buttonName, const std::string& file)
    {
        const QString path = QString::fromStdString(file);
        QTimer::singleShot(0, [path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->selectFile(path);
            QTimer::singleShot(0, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Yes)->click();
            });
            QMetaObject::invokeMethod(dialog, "accept");
        });
        clickExport(buttonName);
    }

    // A click on an export button; a CSV export is waited for, as it is
    // written on a thread of its own.
    void clickExport(const char* buttonName)
    {
        QSignalSpy exported(chartWindow(), &HistoryWindow::csvExported);
        QTest::mouseClick(chartWindow()->findChild<QPushButton*>(buttonName), Qt::LeftButton);
        if (std::string_view(buttonName) == "ExportCsv") {
            EXPECT_TRUE(exported.count() > 0 || exported.wait(kHangGuardMs));
        }
    }

    Http server;
};

TEST_F(HistoryWindowTest, ACompletedReadingIsRecordedWithTheFanCommandSentAndAFailedOneIsNot)
{
    start("MinimumSwitchSeconds=600\nHistoryFile=history.csv\n");
    server.answer(
        {Http::send(Http::readings("80.0", "70.0")), Http::close()}); // on wanted, held off
    server.answer({Http::send(Http::readings("7O.1", "70.0")), Http::close()}); // not a number
    server.answer({Http::send(Http::response(503, "Busy")), Http::close()});
    server.answer({Http::send(Http::readings("71.5", "70.0")), Http::close()});
    for (int i = 0; i < 4; ++i)
        readOnce();
    EXPECT_EQ(errors.texts.size(), 1u) << "the reading that is not a number";

    const std::string csv = dir.read("history.csv");
    QStringList lines = QString::fromStdString(csv).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << csv;
    EXPECT_EQ(lines[0], "time,sensor1,sensor2,difference,fan");
    EXPECT_TRUE(lines[1].endsWith(",80,70,5,off")) << "the held state was sent";
    EXPECT_TRUE(lines[2].endsWith(",71.5,70,5,off"));
    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOffTail), datagram(snmp::kFanOffTail)}));

    // The chart shows the same two readings. (The error box took the
    // focus; the user comes back to the window first.)
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(chartWindow(), nullptr);
    EXPECT_TRUE(chartWindow()->isVisible());
    EXPECT_EQ(values(seriesNamed(chartWindow()->chart(), "Sensor 1")), (QList<qreal>{80, 71.5}));
    EXPECT_EQ(values(seriesNamed(chartWindow()->chart(), "Switch on above")),
              (QList<qreal>{74, 74}));
}

// What is no regular file is refused at once, without being opened (a FIFO
// without a reader held start-up for good): the error box says what it is,
// the log does not list the file as in force, and readings go on.
TEST_F(HistoryWindowTest, AHistoryFileThatCannotBeWrittenSaysSoOnceAndTheThermostatGoesOn)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
        QString reason;
    };
    const std::string path = dir.file("history.csv").string();
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(path); },
         "it is a folder, not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
         "it is a FIFO, not a regular file"},
        {"a dangling link", [&] { std::filesystem::create_symlink("gone/h.csv", path); },
         "it is a link that leads to no file"},
    };
    ::alarm(120); // ends the test should a FIFO hold it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        errors.texts.clear();
        std::filesystem::remove_all(path);
        c.plant();
        start("HistoryFile=history.csv\n");
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_EQ(errors.texts[0], "Cannot record the history in history.csv: " + c.reason + ".");
        EXPECT_TRUE(logLines().contains(
            "Setting HistoryFile=history.csv not used: no history file is written"))
            << logLines().join('\n').toStdString();
        server.answer({Http::send(Http::readings("80.0", "70.0")), Http::close()});
        readOnce();
        EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
        EXPECT_EQ(errors.texts.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
    }
    ::alarm(0);
}

// A restart with a history file: the chart starts with the readings of the
// last 24 hours the file holds; a line edited by hand and one cut short by a
// power cut are skipped and counted in one log line; the file stays as it
// was until the next reading is appended.
TEST_F(HistoryWindowTest, TheChartStartsWithTheLastDayOfTheHistoryFile)
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    std::string text = "time,sensor1,sensor2,difference,fan\n";
    // 26 hours of readings, one a minute, the last half a minute ago.
    for (int m = 26 * 60 - 1; m >= 0; --m) {
        text += HistoryFile::isoTime(now - m * 60'000LL - 30'000).toStdString() + ",72.5,70,5," +
                (m < 60 ? "on" : "off") + "\n";
        if (m == 100)
            text += "edited, by hand\n";
    }
    text += HistoryFile::isoTime(now).toStdString().substr(0, 15);
    dir.write("history.csv", text);
    start("HistoryFile=history.csv\n");

    EXPECT_TRUE(logLines().contains("History: 1440 readings of the last 24 hours loaded from "
                                    "history.csv; 2 lines could not be read and were skipped"))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(dir.read("history.csv"), text);
    QTest::mouseDClick(label("laTS1txt"), Qt::LeftButton);
    ASSERT_NE(chartWindow(), nullptr);
    chartWindow()->findChild<QComboBox*>("HistorySpan")->setCurrentIndex(3); // 24 hours
    const QList<QPointF> drawn = seriesNamed(chartWindow()->chart(), "Sensor 1")->points();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.front().y(), 72.5);
    EXPECT_GE(drawn.front().x(), double(now - History::kKeptMillis));
    EXPECT_EQ(drawn.back().x(), double(now - 30'000));
    EXPECT_TRUE(errors.texts.empty());
}

TEST_F(HistoryWindowTest, ADoubleClickOpensTheChartWhichFollowsEachReadingOnce)
{
    start();
    for (int i = 0; i < 4; ++i)
        server.answer({Http::send(Http::readings("75.0", "70.0")), Http::close()});
    readOnce();
    EXPECT_EQ(chartWindow(), nullptr) << "made only when opened";
    const QRect before = label("laTS1txt")->geometry();
    EXPECT_FALSE(label("laTS1txt")->toolTip().isEmpty());
    QTest::mouseDClick(label("laTS1txt"), Qt::LeftButton);
    ASSERT_NE(chartWindow(), nullptr);
    EXPECT_EQ(label("laTS1txt")->geometry(), before) << "the window's layout stays";

    int updates = 0;
    QObject::connect(seriesNamed(chartWindow()->chart(), "Sensor 1"), &QXYSeries::pointsReplaced,
                     [&] { ++updates; });
    readOnce();
    EXPECT_EQ(updates, 1) << "one update per reading while open";
    chartWindow()->showMinimized();
    readOnce();
    EXPECT_EQ(updates, 1) << "none while minimized";
    chartWindow()->showNormal();
    EXPECT_EQ(updates, 2) << "the readings missed, drawn when restored";
    EXPECT_EQ(values(seriesNamed(chartWindow()->chart(), "Sensor 1")).size(), 3);
    chartWindow()->close();
    readOnce();
    EXPECT_EQ(updates, 2) << "none while closed";
    EXPECT_TRUE(form->isVisible());
}

// The chart window from the keyboard and with a screen reader: it opens on
// the screen, says what it shows, and Escape or Ctrl+W closes it.
TEST_F(HistoryWindowTest, TheChartWindowIsOnTheScreenNamedAndClosedFromTheKeyboard)
{
    start();
    server.answer({Http::send(Http::readings("72.4", "68.0")), Http::close()});
    readOnce();
    for (const QKeySequence& close : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
        SCOPED_TRACE(close.toString().toStdString());
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
        HistoryWindow* window = chartWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, kHangGuardMs));
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().width()
            << " on " << area.width();
        // The window system adds the application's name to a title that
        // does not end with it.
        EXPECT_EQ(window->windowTitle().count("QM37"), 1);
        EXPECT_TRUE(window->windowTitle().endsWith("QM37"));

        QAccessibleInterface* chart =
            QAccessible::queryAccessibleInterface(window->findChild<QChartView*>());
        ASSERT_NE(chart, nullptr);
        EXPECT_FALSE(chart->text(QAccessible::Name).isEmpty());
        const QString latest = chart->text(QAccessible::Description);
        EXPECT_TRUE(latest.contains("72.4") && latest.contains("68.0")) << latest.toStdString();
        // The span box is labelled by its caption. (Qt names a list box on
        // Linux by its value, and the bridge tells its label beside.)
        const auto labels =
            QAccessible::queryAccessibleInterface(window->findChild<QComboBox*>("HistorySpan"))
                ->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Show:");

        QTest::keySequence(QApplication::focusWidget(), close);
        EXPECT_FALSE(window->isVisible());
    }
}

// The fan's periods stand out from the plot at 3:1 or more, and leave the
// lines drawn over them to be seen.
TEST_F(HistoryWindowTest, TheFansShadingStandsOutFromThePlot)
{
    History history;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 600; ++i) {
        HistoryPoint p;
        p.msecs = now - 600'000 + std::int64_t(i) * 1000;
        p.sensor1 = 80;
        p.sensor2 = 60;
        p.onDifference = 5;
        p.fanOn = i >= 300;
        history.add(p);
    }
    HistoryWindow window(history);
    window.show();
    window.findChild<QComboBox*>("HistorySpan")->setCurrentIndex(0); // 10 minutes
    QChart* chart = window.chart();
    const QImage shot =
        window.findChild<QChartView*>()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Between the lines (sensor 2 at 60, the threshold at 64, sensor 1 at
    // 80): a patch while the fan ran, and the same before it ran.
    auto patch = [&](std::int64_t from, std::int64_t to) {
        return QRectF(chart->mapToPosition(QPointF(qreal(from), 77)),
                      chart->mapToPosition(QPointF(qreal(to), 67)))
            .toAlignedRect();
    };
    const QRect on = patch(now - 240'000, now - 60'000);
    const QRect off = patch(now - 540'000, now - 360'000);
    // The plot's background: the colour most of the patch without the fan has.
    std::map<QRgb, int> colours;
    for (int y = off.top(); y <= off.bottom(); ++y)
        for (int x = off.left(); x <= off.right(); ++x)
            ++colours[shot.pixel(x, y)];
    const QColor plot(std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    auto standingOut = [&](const QRect& rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += contrastRatio(shot.pixelColor(x, y), plot) >= 3.0;
        return double(count) / (rect.width() * rect.height());
    };
    ASSERT_GT(on.width() * on.height(), 400);
    EXPECT_GT(standingOut(on), 0.08);
    EXPECT_LT(standingOut(off), 0.01) << "the grid alone";
    // The sensors' lines still show over it.
    const QPoint line = chart->mapToPosition(QPointF(qreal(now - 120'000), 80)).toPoint();
    EXPECT_GE(contrastRatio(shot.pixelColor(line), plot), 3.0);
}

// What the chart draws of a day of readings: few points, the thresholds,
// the band only where it was in force, and the fan's periods.
TEST_F(HistoryWindowTest, TheChartDrawsADayOfReadingsInFewPoints)
{
    History history;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 96'000; ++i) {
        HistoryPoint p;
        p.msecs = now - History::kKeptMillis + 1000 + std::int64_t(i) * 900;
        p.sensor1 = 70 + (i % 1000) / 100.0f;
        p.sensor2 = 70;
        p.onDifference = 5;
        p.offDifference = 2;
        p.bandInForce = i >= 48'000;
        p.fanOn = (i / 10'000) % 2 == 1;
        history.add(p);
    }
    HistoryWindow window(history);
    window.resize(760, 440);
    window.show();
    window.findChild<QComboBox*>("HistorySpan")->setCurrentIndex(3); // 24 hours
    QChart* chart = window.chart();
    const qsizetype drawn = seriesNamed(chart, "Sensor 1")->count();
    EXPECT_GT(drawn, 100);
    EXPECT_LE(drawn, qsizetype(6 * chart->plotArea().width()) + 6);
    QLineSeries* off = seriesNamed(chart, "Switch off at or below");
    ASSERT_GT(off->count(), 0);
    EXPECT_TRUE(off->isVisible());
    EXPECT_GE(off->points().front().x(), double(history.points()[48'000].msecs));
    EXPECT_EQ(values(off).front(), 71);
    // The fan's periods: it is switched on at readings 10000, 30000, ...,
    // 90000, off at 20000, ..., 80000, and still runs at the end. Each edge
    // is a vertical pair of points, rising where a run starts.
    const auto* fan = qobject_cast<QAreaSeries*>(chart->series().front());
    ASSERT_NE(fan, nullptr);
    EXPECT_EQ(fan->name(), "Fan on");
    const auto* time = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).front());
    ASSERT_NE(time, nullptr);
    std::vector<std::pair<qreal, bool>> expectedEdges;
    for (int k = 1; k <= 9; ++k)
        expectedEdges.emplace_back(qreal(history.points()[10'000 * k].msecs), k % 2 == 1);
    expectedEdges.emplace_back(time->max(), false);
    std::vector<std::pair<qreal, bool>> edges;
    const QList<QPointF> upper = fan->upperSeries()->points();
    for (qsizetype i = 0; i + 1 < upper.size(); ++i)
        if (upper[i].x() == upper[i + 1].x() && upper[i].y() != upper[i + 1].y())
            edges.emplace_back(upper[i].x(), upper[i + 1].y() > upper[i].y());
    EXPECT_EQ(edges, expectedEdges);
    // The shading covers the axis's whole height, after its nice numbers.
    const auto* degrees = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
    ASSERT_NE(degrees, nullptr);
    const QList<qreal> heights = values(fan->upperSeries());
    EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), degrees->min());
    EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), degrees->max());

    window.findChild<QComboBox*>("HistorySpan")->setCurrentIndex(0); // 10 minutes
    EXPECT_LE(seriesNamed(chart, "Sensor 1")->count(), 10 * 60 * 1000 / 900 + 1);
}

// The time axis over each span offered, with a day of readings: labels at
// round local times a whole step apart, as many as fit, the date at
// midnight; a history shorter than the span is shown from its first reading.
TEST_F(HistoryWindowTest, TheTimeAxisIsLabelledAtRoundTimes)
{
    History history;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (std::int64_t t = now - History::kKeptMillis; t <= now; t += 30'000) {
        HistoryPoint p;
        p.msecs = t;
        p.sensor1 = 72;
        p.sensor2 = 70;
        history.add(p);
    }
    HistoryWindow window(history);
    window.show();
    auto* time = qobject_cast<QCategoryAxis*>(window.chart()->axes(Qt::Horizontal).front());
    ASSERT_NE(time, nullptr);
    const struct {
        int span;     // the box's index
        int stepSecs; // between two labels
    } cases[] = {{0, 120}, {1, 600}, {2, 3600}, {3, 3 * 3600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        window.findChild<QComboBox*>("HistorySpan")->setCurrentIndex(c.span);
        const QStringList labels = time->categoriesLabels();
        EXPECT_GE(labels.size(), 4);
        EXPECT_LE(labels.size(), 8);
        EXPECT_GE(time->max() - time->min(), HistoryWindow::kSpans[c.span] * 60'000.0 - 1);
        bool dated = false;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const double at = time->endValue(labels[i]);
            EXPECT_GE(at, time->min());
            EXPECT_LE(at, time->max());
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(std::int64_t(at));
            const int secs = local.time().msecsSinceStartOfDay() / 1000;
            EXPECT_EQ(local.time().msec(), 0);
            EXPECT_EQ(secs % c.stepSecs, 0) << labels[i].toStdString();
            if (secs == 0) {
                dated = true;
                EXPECT_EQ(labels[i], QLocale::c().toString(local.date(), "d MMM"));
            } else {
                EXPECT_EQ(labels[i], local.toString("HH:mm"));
            }
            if (i > 0) {
                EXPECT_EQ(at - time->endValue(labels[i - 1]), c.stepSecs * 1000.0);
            }
        }
        // A day's span always crosses a midnight, and says its date there.
        if (c.span == 3) {
            EXPECT_TRUE(dated);
        }
    }

    History shortOne;
    for (int i = 0; i < 34; ++i) {
        HistoryPoint p;
        p.msecs = now - 30'000 + i * 900;
        shortOne.add(p);
    }
    HistoryWindow shortWindow(shortOne);
    shortWindow.show();
    auto* shortTime =
        qobject_cast<QCategoryAxis*>(shortWindow.chart()->axes(Qt::Horizontal).front());
    EXPECT_EQ(shortTime->min(), double(now - 30'000));
    const QStringList labels = shortTime->categoriesLabels();
    ASSERT_GE(labels.size(), 2);
    for (const QString& label : labels) {
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(std::int64_t(shortTime->endValue(label)));
        EXPECT_EQ(local.time().second() % 10, 0);
        if (local.time().msecsSinceStartOfDay() != 0) {
            EXPECT_EQ(label, local.toString("HH:mm:ss"));
        }
    }
}

TEST_F(HistoryWindowTest, TheChartWindowExportsTheHistoryAndThePicture)
{
    start();
    server.answer({Http::send(Http::readings("75.0", "70.0")), Http::close()});
    readOnce();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(chartWindow(), nullptr);
    for (const auto& [buttonName, file] :
         {std::pair{"ExportCsv", "saved.csv"}, std::pair{"ExportPng", "saved.png"}}) {
        const QString path = QString::fromStdString(dir.file(file).string());
        QTimer::singleShot(0, [path] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        clickExport(buttonName);
        EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
    }
    const QString csv = QString::fromStdString(dir.read("saved.csv"));
    EXPECT_TRUE(csv.startsWith("time,sensor1,sensor2,difference,fan\n"));
    EXPECT_TRUE(csv.endsWith(",75,70,5,on\n")) << csv.toStdString();
    EXPECT_FALSE(QImage(QString::fromStdString(dir.file("saved.png").string())).isNull());
    EXPECT_TRUE(errors.texts.empty());
}

// The CSV export on its own thread writes exactly the readings held when it
// began, one line each after the header, while the window goes on; the
// button waits until it is written.
TEST_F(HistoryWindowTest, TheCsvExportWritesEveryReadingOnceWhileTheWindowGoesOn)
{
    History history;
    const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch() - 20'000 * 900LL;
    for (int i = 0; i < 20'000; ++i) {
        HistoryPoint p;
        p.msecs = t0 + i * 900LL;
        p.sensor1 = 60 + float(i % 400) / 8;
        p.sensor2 = 70;
        p.onDifference = 5;
        p.fanOn = i % 3 == 0;
        history.add(p);
    }
    std::string expected = historyCsvHeader() + "\n";
    for (const HistoryPoint& p : history.points())
        expected += historyCsvLine(p, HistoryFile::isoTime(p.msecs).toStdString()) + "\n";
    HistoryWindow window(history);
    window.show();
    auto* button = window.findChild<QPushButton*>("ExportCsv");
    QSignalSpy exported(&window, &HistoryWindow::csvExported);
    window.exportCsvTo(QString::fromStdString(dir.file("day.csv").string()));
    EXPECT_FALSE(button->isEnabled());
    // A reading recorded meanwhile is not in this export.
    HistoryPoint later;
    later.msecs = t0 + 20'000 * 900LL;
    history.add(later);
    window.readingAdded();
    ASSERT_TRUE(exported.count() > 0 || exported.wait(kHangGuardMs));
    EXPECT_EQ(exported.front().front().toString(), "");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(dir.read("day.csv"), expected);
}

// A file chosen again, written over by an export that fails half-way (here
// the file size limit, as a full disk would): the error names the file, and
// the old file stays as it was.
TEST_F(HistoryWindowTest, AFailedExportLeavesTheOldFileAsItWas)
{
    start();
    server.answer({Http::send(Http::readings("75.0", "70.0")), Http::close()});
    readOnce();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(chartWindow(), nullptr);
    dir.write("saved.csv", "old");
    const QString path = QString::fromStdString(dir.file("saved.csv").string());
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->selectFile(path);
        // The user says yes to replacing the file.
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        QMetaObject::invokeMethod(dialog, "accept");
    });

    {
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        clickExport("ExportCsv");
    }

    EXPECT_EQ(dir.read("saved.csv"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("saved.csv."))
            << "a temporary file left: " << entry.path();
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "Cannot save the history in " + path + ": " +
                                   QString::fromStdString(std::generic_category().message(EFBIG)) +
                                   ".")
        << "the system's words";
}

// An export follows the rule of the settings save: a FIFO or a device in the
// file's place is refused at once and left as it was (run as root, an
// export replaced /dev/null with a regular file), and a link to a regular
// file is written through. The nodes are the test's own, in its folder.
TEST_F(HistoryWindowTest, AnExportOntoWhatIsNoRegularFileIsRefusedAndALinkIsWrittenThrough)
{
    start();
    server.answer({Http::send(Http::readings("75.0", "70.0")), Http::close()});
    readOnce();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(chartWindow(), nullptr);

    struct Case {
        const char* what;
        std::function<bool(const std::string&)> plant; // false: cannot be made here
        QString reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; },
         "it is a FIFO, not a regular file"},
        {"a character device (what /dev/null is)",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "it is a device, not a regular file"},
        {"a character device (what /dev/full is)",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         "it is a device, not a regular file"},
    };
    ::alarm(120); // ends the test should a FIFO hold it
    for (const Case& c : cases) {
        for (const auto& [buttonName, kind] :
             {std::pair{"ExportCsv", "history"}, std::pair{"ExportPng", "chart"}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + buttonName);
            const std::string path = dir.file("export.out").string();
            std::filesystem::remove(path);
            if (!c.plant(path)) {
                std::printf("not tried (needs root): %s\n", c.what);
                continue;
            }
            struct stat before {
            };
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            errors.texts.clear();
            exportTo(buttonName, path);
            ASSERT_EQ(errors.texts.size(), 1u);
            EXPECT_EQ(errors.texts[0], QStringLiteral("Cannot save the %1 in %2: %3.")
                                           .arg(kind, QString::fromStdString(path), c.reason));
            struct stat after {
            };
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the node was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        }
    }
    ::alarm(0);

    // A link to a regular file elsewhere: the file takes the export, the
    // link stays where it is.
    std::filesystem::create_directory(dir.file("real"));
    dir.write("real/saved.csv", "old");
    const std::string link = dir.file("saved.csv").string();
    std::filesystem::create_symlink("real/saved.csv", link);
    errors.texts.clear();
    exportTo("ExportCsv", link);
    EXPECT_TRUE(errors.texts.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(QString::fromStdString(dir.read("real/saved.csv")).endsWith(",75,70,5,on\n"));
}

} // namespace
} // namespace qm37::test
