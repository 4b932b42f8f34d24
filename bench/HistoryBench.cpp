// SPDX-License-Identifier: GPL-3.0-or-later
// The history chart: what one redraw costs (the refresh that follows each
// reading while the chart is open, and painting the chart) over the last 24
// hours with a thousand readings and with a full day of them (100,000, a
// reading every 864 ms), beside a chart that is handed every reading of the
// day; and what recording a reading costs while the chart is closed.
#include "bench/BenchMain.h"

#include "app/HistoryWindow.h"
#include "core/reading/History.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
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

[[maybe_unused]] const bool dayRatio =
    addRatio("Chart redraw, a day of 100,000 readings / 1,000 readings",
             "BM_ChartRedraw/readings:100000/real_time", "BM_ChartRedraw/readings:1000/real_time");
[[maybe_unused]] const bool everyRatio = addRatio(
    "Chart redraw, 100,000 readings / the same chart given every reading",
    "BM_ChartRedraw/readings:100000/real_time", "BM_ChartEveryReading/readings:100000/real_time");

} // namespace
} // namespace qm37::bench

int main(int argc, char** argv)
{
    return qm37::bench::runBenchmarks(argc, argv);
}
