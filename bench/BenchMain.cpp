// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/BenchMain.h"

#include "tests/support/TempDir.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <vector>

namespace qm37::bench
{
namespace
{

// Runs the registered benchmarks in a temporary folder, then prints how pairs of them compare.
// addRatio() queues the pairs, which must happen before the run ends; RecordingReporter files the
// times under each benchmark's name as results come in; printRatios() then looks up both names of
// a pair. The names must match exactly, or the pair is listed as not measured.
struct Ratio {
    std::string label;
    std::string numerator;
    std::string denominator;
    double target;
};

std::vector<Ratio>& ratios()
{
    // Built on first use, so addRatio() can be called from static initialisers in other source
    // files, whatever order those run in.
    static std::vector<Ratio> list;
    return list;
}

// Keeps the seconds per iteration of every run while the console shows them.
class RecordingReporter : public benchmark::ConsoleReporter
{
  public:
    // Colours only on a terminal, so that a saved log stays plain text.
    RecordingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as means would be counted beside the runs they summarise, and zero
            // iterations would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            // The accumulated time covers the whole run: 2 s over 1000 iterations is stored as
            // 0.002. Repetitions share a name and so collect in one list.
            m_seconds[run.benchmark_name()].push_back(run.real_accumulated_time /
                                                      double(run.iterations));
        }
    }

    // With repetitions, the median of them.
    bool secondsPerIteration(const std::string& name, double& seconds) const
    {
        const auto found = m_seconds.find(name);
        if (found == m_seconds.end())
            return false;
        // Sorts a copy, which leaves the stored order alone and keeps the method const.
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        // An even count takes the upper of the two middle values: of four, index 2, the third
        // smallest.
        seconds = values[values.size() / 2];
        return true;
    }

  private:
    std::map<std::string, std::vector<double>> m_seconds;
};

void printRatios(const RecordingReporter& reporter)
{
    if (ratios().empty())
        return;
    std::printf("\nRatios (real time per iteration, this run):\n");
    for (const Ratio& r : ratios()) {
        double num = 0;
        double den = 0;
        // A name that was filtered out or failed has no times, so its pair gets a line without a
        // ratio.
        if (!reporter.secondsPerIteration(r.numerator, num) ||
            !reporter.secondsPerIteration(r.denominator, den) || den <= 0) {
            std::printf("  %-58s  not measured\n", r.label.c_str());
            continue;
        }
        const double ratio = num / den;
        std::printf("  %-58s  %8.2fx", r.label.c_str(), ratio);
        if (r.target > 0)
            std::printf("  (target within %.1fx: %s)", r.target,
                        ratio <= r.target ? "met" : "MISSED");
        std::printf("\n");
    }
}

} // namespace

bool addRatio(const std::string& label, const std::string& numerator,
              const std::string& denominator, double target)
{
    ratios().push_back({label, numerator, denominator, target});
    return true;
}

int runBenchmarks(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A value already
    // in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A plain application object: an error in a handler is printed, not shown
    // in a modal box that nobody would close.
    QApplication app(argc, argv);
    // QApplication has already removed the arguments it knows, and Initialize() removes its own,
    // so whatever is left is reported as unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int rc = 0;
    {
        test::TempDir dir;
        // Entered before the run, so that files the benchmarks open by relative name land in the
        // temporary folder.
        dir.enter();
        RecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printRatios(reporter);
    }
    benchmark::Shutdown();
    return rc;
}

} // namespace qm37::bench
