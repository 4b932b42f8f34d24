// SPDX-License-Identifier: GPL-3.0-or-later
// The text panels and the activity log: loading a large document into the
// panel beside Qt's own plain-text edit, the extraction stage over a long
// document, and the cost of one log line (appendLogLine on the window's log
// panel) on a short and on a full log.
#include "bench/BenchForm.h"
#include "bench/BenchMain.h"

#include "app/ActivityLog.h"
#include "app/toolkit/Memo.h"
#include "core/outputs/SnmpDatagram.h"
#include "core/platform/TextLines.h"
#include "core/reading/ReadingLines.h"
#include "core/reading/ReadingStage.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace qm37::bench
{
namespace
{

// About bytes of text in CR LF lines of varied length, as a unit's document
// or a long log file would hold them.
std::string textDocument(size_t bytes)
{
    std::string text;
    text.reserve(bytes + 128);
    for (int i = 0; text.size() < bytes; ++i) {
        text += "<Line n=\"" + std::to_string(i) + "\">";
        text.append(size_t(10 + (i * 7) % 60), char('a' + i % 26));
        text += "</Line>\r\n";
    }
    return text;
}

const std::string& tenMegabytes()
{
    static const std::string text = textDocument(10 * 1024 * 1024);
    return text;
}

void BM_MemoLoadFromBytes(benchmark::State& state)
{
    const std::string& text = tenMegabytes();
    Memo memo;
    memo.resize(373, 169);
    memo.show();
    for (auto _ : state)
        memo.loadFromBytes(text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["lines"] = memo.lineCount();
}
BENCHMARK(BM_MemoLoadFromBytes)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QPlainTextEditSetPlainText(benchmark::State& state)
{
    const std::string& text = tenMegabytes();
    QPlainTextEdit edit;
    edit.resize(373, 169);
    edit.show();
    for (auto _ : state)
        edit.setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // The empty block after the final break is no line.
    state.counters["lines"] = edit.document()->blockCount() - 1;
}
BENCHMARK(BM_QPlainTextEditSetPlainText)->MinTime(2)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool memoRatio =
    addRatio("Memo::loadFromBytes / QPlainTextEdit::setPlainText, 10 MB",
             "BM_MemoLoadFromBytes/min_time:2.000/real_time",
             "BM_QPlainTextEditSetPlainText/min_time:2.000/real_time", 3.0);

constexpr int kOtherLines = 100000;

// Two reading lines after kOtherLines lines that are none.
std::string longReadingDocument()
{
    std::string text;
    for (int i = 0; i < kOtherLines; ++i)
        text += "<Sensor id=\"" + std::to_string(i) + "\">idle</Sensor>\r\n";
    text += "<Temper>75.5</Temper>\r\n<Temper>70.0</Temper>\r\n";
    return text;
}

// The extraction stage over the document's lines, as a reading runs it.
void BM_ReadingStage(benchmark::State& state)
{
    const std::vector<std::string> lines = splitLoadedLines(longReadingDocument());
    ReadingStage stage;
    for (auto _ : state) {
        // Every pass takes both readings; without them the pass measured
        // something else.
        if (!stage.run(lines, '.', [](int, const std::string&) {})) {
            state.SkipWithError("no two readings after the extraction");
            break;
        }
    }
    state.counters["lines_scanned"] = stage.lineIndex() + 1;
    state.counters["per_line"] =
        benchmark::Counter(stage.lineIndex() + 1, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadingStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scan over the same lines held in a plain list: what the search
// costs without the panel.
void BM_FindReadingLinesInPlainList(benchmark::State& state)
{
    const std::vector<std::string> lines = splitLoadedLines(longReadingDocument());
    for (auto _ : state) {
        const auto first = findReadingLine(lines, 2);
        const auto second = findReadingLine(lines, *first + 1);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_FindReadingLinesInPlainList)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool extractionRatio =
    addRatio("Extraction stage / the bare scan of the same lines", "BM_ReadingStage/real_time",
             "BM_FindReadingLinesInPlainList/real_time");

const QString kLogText = QStringLiteral("cmd> User-Agent: Mozilla/4.0 (compatible; ICS)");

// LogLine on a log that never holds more than 20 lines.
void BM_LogLineShortLog(benchmark::State& state)
{
    BenchForm bench;
    Memo& log = *bench.memo("DisplayMemo");
    log.clearLines();
    int written = 0;
    for (auto _ : state) {
        if (++written % 20 == 0) {
            state.PauseTiming();
            log.clearLines();
            state.ResumeTiming();
        }
        appendLogLine(log, kLogText);
    }
}
BENCHMARK(BM_LogLineShortLog)->Unit(benchmark::kMicrosecond)->UseRealTime();

// LogLine on a full log (201 lines, so each call drops the oldest line),
// after range(0) lines have been written to it.
void BM_LogLineFullLog(benchmark::State& state)
{
    BenchForm bench;
    Memo& log = *bench.memo("DisplayMemo");
    log.clearLines();
    for (int64_t i = 0; i < state.range(0); ++i)
        appendLogLine(log, kLogText);
    for (auto _ : state)
        appendLogLine(log, kLogText);
    state.counters["log_lines"] = log.lineCount();
}
BENCHMARK(BM_LogLineFullLog)
    ->ArgName("written")
    ->Arg(201)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

[[maybe_unused]] const bool logFullRatio =
    addRatio("LogLine on a full log (201) / on a short log",
             "BM_LogLineFullLog/written:201/real_time", "BM_LogLineShortLog/real_time");
[[maybe_unused]] const bool logGrowthRatio = addRatio(
    "LogLine after 10,000 lines written / after 201", "BM_LogLineFullLog/written:10000/real_time",
    "BM_LogLineFullLog/written:201/real_time", 1.5);

// 10,000 lines into an empty log, one call timed at a time: the mean cost of
// the first 200 calls (the log still growing), of calls 201-1,200 and of
// the last 1,000. Flat figures show no growth with lines ever written. The
// calls are timed in the thread's processor time, which other programs on a
// busy machine do not inflate; LogLine never waits.
void BM_LogLineTenThousand(benchmark::State& state)
{
    BenchForm bench;
    Memo& log = *bench.memo("DisplayMemo");
    log.clearLines();
    const auto threadMicros = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
    };
    std::vector<double> micros;
    micros.reserve(10000);
    for (auto _ : state) {
        const double start = threadMicros();
        appendLogLine(log, kLogText);
        micros.push_back(threadMicros() - start);
    }
    const auto mean = [&micros](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to && i < micros.size(); ++i)
            sum += micros[i];
        return to > from ? sum / double(to - from) : 0.0;
    };
    state.counters["cpu_us_1_200"] = mean(0, 200);
    state.counters["cpu_us_201_1200"] = mean(200, 1200);
    state.counters["cpu_us_9001_10000"] = mean(9000, 10000);
    state.counters["log_lines"] = log.lineCount();
}
BENCHMARK(BM_LogLineTenThousand)->Iterations(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace qm37::bench

int main(int argc, char** argv)
{
    return qm37::bench::runBenchmarks(argc, argv);
}
