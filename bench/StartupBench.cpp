// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the time from process start to the first shown main window, and
// the peak resident memory by then, of QM37 beside a minimal Qt Widgets
// program, both started the same way in the same run, several times each
// (alternating), with the medians and their ratios.
//
// QM37 broadcasts its start-up commands, so this refuses to run outside a
// private network namespace (tools/private-net).
#include "tests/support/Isolation.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Sample {
    double millis;
    double hwmMegabytes;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Starts program in a fresh working directory and reads its one line.
std::optional<Sample> runOnce(const std::string& program)
{
    qm37::test::TempDir dir;
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    const long long started = monotonicNs();
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long shown = 0;
    long hwm = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "shown_ns=%lld vmhwm_kb=%ld", &shown, &hwm) != 2) {
        std::fprintf(stderr, "%s: failed (status %d, output '%s')\n", program.c_str(), status,
                     text.c_str());
        return std::nullopt;
    }
    return Sample{double(shown - started) / 1e6, double(hwm) / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qm37::test::networkIsLoopbackOnly()) {
        std::fprintf(stderr, "qm37_startup_bench: %s\n", qm37::test::isolationAdvice().c_str());
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The empty window is the baseline; the window with one label shows how
    // much of the difference any text on screen accounts for.
    constexpr int kPrograms = 3;
    const std::string programs[kPrograms] = {(here / "qm37_startup_program").string(),
                                             (here / "qm37_startup_minimal").string(),
                                             (here / "qm37_startup_label").string()};
    const char* labels[kPrograms] = {"QM37 main form", "minimal Qt Widgets window",
                                     "minimal window, one label"};

    // One unmeasured start each, so that both find the libraries cached.
    for (const auto& program : programs)
        if (!runOnce(program))
            return 1;
    std::vector<double> millis[kPrograms];
    std::vector<double> hwm[kPrograms];
    for (int run = 0; run < runs; ++run)
        for (int p = 0; p < kPrograms; ++p) {
            const auto sample = runOnce(programs[p]);
            if (!sample)
                return 1;
            millis[p].push_back(sample->millis);
            hwm[p].push_back(sample->hwmMegabytes);
        }

    std::printf("Start-up to first shown window, median of %d runs each:\n", runs);
    std::printf("  %-28s %12s %12s %12s %14s\n", "", "median ms", "min ms", "max ms", "VmHWM MiB");
    for (int p = 0; p < kPrograms; ++p)
        std::printf("  %-28s %12.1f %12.1f %12.1f %14.1f\n", labels[p], median(millis[p]),
                    *std::min_element(millis[p].begin(), millis[p].end()),
                    *std::max_element(millis[p].begin(), millis[p].end()), median(hwm[p]));
    std::printf("\nRatios:\n");
    for (int base : {1, 2}) {
        std::printf("  %-58s  %8.2fx\n",
                    (std::string("start-up time, QM37 / ") + labels[base]).c_str(),
                    median(millis[0]) / median(millis[base]));
        std::printf("  %-58s  %8.2fx\n",
                    (std::string("peak resident memory (VmHWM), QM37 / ") + labels[base]).c_str(),
                    median(hwm[0]) / median(hwm[base]));
    }
    return 0;
}
