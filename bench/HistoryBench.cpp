// SPDX-License-Identifier: GPL-3.0-or-later
// The history chart: what one redraw costs (the refresh that follows each
// reading while the chart is open, and painting the chart) over the last 24
// hours with a thousand readings and with a full day of them (100,000, a
// reading every 864 ms), beside a chart that is handed every reading of the
// day; what recording a reading costs while the chart is closed; how long
// the window's event loop waits while a day's CSV is exported; and what
// loading the last day from a day's and a year's history files costs.
#include "bench/BenchMain.h"

#include "app/HistoryWindow.h"
#include "core/platform/CivilTime.h"
#include "core/reading/History.h"
#include "core/reading/HistoryFiles.h"
#include "tests/support/TempDir.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace qm37::bench
{
namespace
{

constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// count readings spread over the day that ends now: two sensors that drift
// and wobble, and the fan switched as the band 5/3 switches it.
History dayOfReadings(std::int64_t count)
{
    History history;
    bool fanOn = false;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (std::int64_t i = 0; i < count; ++i) {
        HistoryPoint p;
        p.msecs = now - kDay + (i + 1) * kDay / count;
        const double t = double(i) / double(count);
        p.sensor1 = float(75 + 8 * std::sin(t * 40) + std::sin(double(i)) * 0.4);
        p.sensor2 = float(70 + 3 * std::sin(t * 7));
        p.onDifference = 5;
        p.offDifference = 3;
        p.bandInForce = true;
        if (p.sensor1 > p.onThreshold())
            fanOn = true;
        else if (p.sensor1 <= p.offThreshold())
            fanOn = false;
        p.fanOn = fanOn;
        history.add(p);
    }
    return history;
}

// The chart's window offscreen at its usual size, showing the last 24 hours.
struct ShownChart {
    explicit ShownChart(const History& history) : window(history)
    {
        window.findChild<QComboBox*>("HistorySpan")->setCurrentIndex(3);
        window.show();
        QCoreApplication::processEvents();
    }
    // Painting the chart's view, as the screen would be.
    void paint()
    {
        auto* view = window.findChild<QChartView*>();
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->render(&painter);
    }
    HistoryWindow window;
};

// One reading's redraw: the refresh and the painting.
void BM_ChartRedraw(benchmark::State& state)
{
    const History history = dayOfReadings(state.range(0));
    ShownChart chart(history);
    for (auto _ : state) {
        chart.window.refresh();
        chart.paint();
    }
    state.counters["readings"] = double(history.size());
}
BENCHMARK(BM_ChartRedraw)
    ->ArgName("readings")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick: the same chart's four lines given every reading of the day,
// and painted.
void BM_ChartEveryReading(benchmark::State& state)
{
    const History history = dayOfReadings(state.range(0));
    ShownChart chart(history);
    QChart* qchart = chart.window.chart();
    QList<QLineSeries*> lines;
    for (QAbstractSeries* series : qchart->series())
        if (auto* line = qobject_cast<QLineSeries*>(series); line && line->isVisible())
            lines << line;
    for (auto _ : state) {
        QList<QPointF> sensor1, sensor2, on, off;
        for (const HistoryPoint& p : history.points()) {
            const auto t = static_cast<qreal>(p.msecs);
            sensor1 << QPointF(t, p.sensor1);
            sensor2 << QPointF(t, p.sensor2);
            on << QPointF(t, p.onThreshold());
            off << QPointF(t, p.offThreshold());
        }
        const QList<QList<QPointF>> all{sensor1, sensor2, on, off};
        for (qsizetype i = 0; i < lines.size() && i < all.size(); ++i)
            lines[i]->replace(all[i]);
        chart.paint();
    }
    state.counters["readings"] = double(history.size());
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_ChartEveryReading)
    ->ArgName("readings")
    ->Arg(100000)
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Recording one reading into a full day's history, the chart closed: what
// every reading pays for the history.
void BM_RecordReading(benchmark::State& state)
{
    History history = dayOfReadings(100000);
    HistoryPoint p = history.points().back();
    for (auto _ : state) {
        p.msecs += 864;
        history.add(p);
    }
    state.counters["kept"] = double(history.size());
}
BENCHMARK(BM_RecordReading)->Unit(benchmark::kNanosecond);

// The window's event loop while a day's CSV is exported: the longest gap
// between the ticks of a 5 ms timer, from the export's start to its end;
// written in the event loop as it was (0), and on the export's own thread
// as the button does now (1).
void BM_CsvExportStall(benchmark::State& state)
{
    const bool threaded = state.range(0) == 1;
    const History history = dayOfReadings(100000);
    ShownChart chart(history);
    test::TempDir dir;
    const QString file = QString::fromStdString(dir.file("export.csv").string());
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    bool done = false;
    QObject::connect(&chart.window, &HistoryWindow::csvExported, [&] { done = true; });
    double worst = 0;
    for (auto _ : state) {
        clock.start();
        last = 0;
        ticks.start();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        longest = 0;
        last = clock.nsecsElapsed();
        done = false;
        if (threaded) {
            chart.window.exportCsvTo(file);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        } else {
            chart.window.saveCsv(file);
        }
        // The tick due during the export comes now.
        settle.start();
        while (settle.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticks.stop();
        worst = std::max(worst, double(longest) / 1e6);
    }
    state.counters["longest_gap_ms"] = worst;
}
BENCHMARK(BM_CsvExportStall)
    ->ArgName("thread")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// History files as QM37 leaves them, in a folder of their own: today's file
// up to 15:00 and the days before it, a reading every 900 ms on the last
// two days and every 60 s on the older ones (a year at the full rate would
// be 1.9 GB; the older days are never read, only listed).
struct HistoryFolder {
    HistoryFolder(int days, bool oneFile)
    {
        const std::int64_t today = daysFromCivil({2026, 12, 15});
        now = today * kDay + 15 * 3'600'000LL;
        name = dir.file("qm37-history.csv").string();
        std::string whole = historyCsvHeader() + "\n";
        for (std::int64_t day = today - days; day <= today; ++day) {
            std::string text = oneFile ? std::string() : historyCsvHeader() + "\n";
            const std::int64_t step = day >= today - 1 ? 900 : 60'000;
            for (std::int64_t t = day * kDay; t < (day + 1) * kDay && t <= now; t += step) {
                HistoryPoint p;
                p.msecs = t;
                p.sensor1 = float(70 + (t / 1000) % 97 / 10.0);
                p.sensor2 = 68.5f;
                p.onDifference = 5;
                p.fanOn = (t / 600'000) % 2 == 1;
                text += historyCsvLine(p, isoTimeText(t, 3600)) + "\n";
            }
            if (oneFile)
                whole += text;
            else
                dir.write(day == today ? "qm37-history.csv"
                                       : "qm37-history-" + dateText(civilFromDays(day)) + ".csv",
                          text);
        }
        if (oneFile)
            dir.write("qm37-history.csv", whole);
    }
    test::TempDir dir;
    std::string name;
    std::int64_t now = 0;
};

// A start with the history file set: the last 24 hours loaded into the
// history, as the window's start does, from a day's files and a year's.
void BM_HistoryLoad(benchmark::State& state)
{
    const HistoryFolder folder(int(state.range(0)), state.range(1) == 1);
    std::uint64_t bytes = 0;
    std::size_t readings = 0;
    for (auto _ : state) {
        History history;
        const HistoryLoad load = loadHistorySince(folder.name, folder.now - kDay, folder.now);
        for (const HistoryPoint& point : load.points)
            history.add(point);
        bytes = load.bytesRead;
        readings = history.size();
        benchmark::DoNotOptimize(history);
    }
    state.counters["readings"] = double(readings);
    state.counters["bytes_read"] = double(bytes);
}
BENCHMARK(BM_HistoryLoad)
    ->ArgNames({"days", "one_file"})
    ->Args({1, 0})
    ->Args({365, 0})
    ->Args({365, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

[[maybe_unused]] const bool dayRatio =
    addRatio("Chart redraw, a day of 100,000 readings / 1,000 readings",
             "BM_ChartRedraw/readings:100000/real_time", "BM_ChartRedraw/readings:1000/real_time");
[[maybe_unused]] const bool loadRatio =
    addRatio("History load at start, a year of days' files / a day's",
             "BM_HistoryLoad/days:365/one_file:0/iterations:5/real_time",
             "BM_HistoryLoad/days:1/one_file:0/iterations:5/real_time");
[[maybe_unused]] const bool everyRatio = addRatio(
    "Chart redraw, 100,000 readings / the same chart given every reading",
    "BM_ChartRedraw/readings:100000/real_time", "BM_ChartEveryReading/readings:100000/real_time");

} // namespace
} // namespace qm37::bench

int main(int argc, char** argv)
{
    return qm37::bench::runBenchmarks(argc, argv);
}
