// SPDX-License-Identifier: GPL-3.0-or-later
// The shared main of the Qt benchmark programs: one application object,
// offscreen, a temporary working directory (the main form reads and writes
// its settings and stored documents there), Google Benchmark's run, and a
// table of ratios between pairs of benchmarks measured in that same run.
#pragma once

#include <string>

namespace qm37::bench
{

// Asks for "numerator / denominator" to be printed after the run, each the
// full name of a benchmark as Google Benchmark reports it. target is the
// ratio the pair should stay within, or 0 for none. Returns true, so that a
// registration can initialise a static.
bool addRatio(const std::string& label, const std::string& numerator,
              const std::string& denominator, double target = 0);

// Runs every registered benchmark and prints the ratios.
int runBenchmarks(int argc, char** argv);

} // namespace qm37::bench
