// SPDX-License-Identifier: GPL-3.0-or-later
// What a scrape of the metrics endpoint costs: making the exposition text of
// a thermostat's whole state, and one whole scrape over loopback (connect,
// GET /metrics, the answer read to the end), the endpoint and a plain-socket
// client both in this thread, so the CPU time is the two together.
#include "faces/metrics/MetricsServer.h"
#include "faces/metrics/ThermostatMetrics.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qm37::metrics
{
namespace
{

ThermostatMetrics wholeState()
{
    ThermostatMetrics m;
    m.unit = "192_168_0_26";
    m.version = "1.0";
    m.mode = "auto";
    m.lastReading = ThermostatMetrics::Reading{75.5, 70.1, std::chrono::system_clock::now()};
    m.onDifference = 5;
    m.offDifference = 2;
    m.fanOn = true;
    m.dtrOn = true;
    m.readings = 123456;
    m.countFailure(ReadingFailure::TimedOut);
    m.fanSwitches = 321;
    return m;
}

void BM_MetricsText(benchmark::State& state)
{
    const ThermostatMetrics m = wholeState();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = metricsText(m);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MetricsText);

// One scrape: the client's socket is non-blocking and read while the event
// loop serves the endpoint, until the endpoint closes the connection.
std::size_t scrape(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    static const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool sent = false;
    std::size_t received = 0;
    char buffer[16384];
    for (;;) {
        if (!sent)
            sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            received += std::size_t(got);
        else if (got == 0 || errno != EAGAIN)
            break;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ::close(fd);
    return received;
}

void BM_Scrape(benchmark::State& state)
{
    const ThermostatMetrics m = wholeState();
    MetricsServer server([&m] { return metricsText(m); });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = scrape(server.port());
    if (bytes < 1000)
        state.SkipWithError("no whole answer");
    state.counters["bytes"] = double(bytes);
    // Let the closed connections go before the next run.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_Scrape)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qm37::metrics

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
