// SPDX-License-Identifier: GPL-3.0-or-later
// The reading cycle: one whole cycle, from the request to the fan command
// arriving at the unit's port, beside a plain socket client doing the same
// exchange; then a document of the largest size taken (16 MiB) stored by a
// cycle beside a plain copy of the same bytes into a file, with the longest
// stretch the window's event loop went unserved meanwhile; how long a click
// made while a text document of that size arrives waits; the longest stretch
// in repeat mode against a unit that sends a new 1 MiB text document (the
// most the panel shows) with every reading, in three shapes of lines; and the
// longest stretch during a cycle against a unit that trickles its answer.
#include "bench/BenchForm.h"
#include "bench/BenchMain.h"
#include "bench/LoopbackHttpServer.h"

#include "app/toolkit/Memo.h"
#include "core/outputs/SnmpDatagram.h"
#include "core/platform/TextLines.h"
#include "engine/Thermostat.h"
#include "engine/http/HttpCli.h"
#include "engine/reading/ReadingCycle.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qm37::bench
{
namespace
{

const std::string kDocument = "<?xml version=\"1.0\"?>\r\n<Corvus>\r\n<Temper>75.5</Temper>\r\n"
                              "<Temper>70.0</Temper>\r\n</Corvus>\r\n";

std::string head(const std::string& contentType, uint64_t length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The form pointed at the server, with a difference that makes the
// document's readings switch the fan on.
struct CycleForm : BenchForm {
    explicit CycleForm(const LoopbackHttpServer& server)
        : BenchForm("[Settings]\nDifferenceToTurnOn=5\nIPAddress=127.0.0.1:" +
                    std::to_string(server.port()) + "\n")
    {
        fanOn = snmp::setRequest("lantern", snmp::kFanOnTail);
        Thermostat* thermostat = form->findChild<Thermostat*>();
        QObject::connect(thermostat, &Thermostat::readingTaken, [this] { ended = Ended::Taken; });
        QObject::connect(
            thermostat, &Thermostat::readingFailed, [this](const ReadingFailure& failure) {
                ended = failure.cause == FailureCause::NoReadings ? Ended::Taken : Ended::Failed;
                endedWith = failure.reason;
            });
        QObject::connect(thermostat, &Thermostat::readingRefused, [this] {
            ended = Ended::Failed;
            endedWith = "refused";
        });
    }

    // One reading, as a click on "Read once" takes it; it returns when the
    // reading is over. False, with the benchmark stopped on an error, when
    // the request failed or was refused: its time would be no reading's.
    bool read(benchmark::State& state)
    {
        ended.reset();
        button("buReadTtures")->click();
        if (ended == Ended::Taken)
            return true;
        const std::string why = "the reading did not complete: " + endedWith.toStdString();
        state.SkipWithError(why.c_str());
        return false;
    }

    // How the last reading ended: taken (or the document held no
    // readings), or failed.
    enum class Ended { Taken, Failed };
    std::string fanOn;
    std::optional<Ended> ended;
    QString endedWith;
};

// With shown:0 the window is hidden, so that no painting happens while the
// cycle waits: the difference is what repainting the window costs a cycle.
void BM_ReadingCycle(benchmark::State& state)
{
    LoopbackHttpServer server;
    server.answer(head("text/xml", kDocument.size()), kDocument);
    CycleForm bench(server);
    if (state.range(0) == 0)
        bench.form->hide();
    for (auto _ : state) {
        if (!bench.read(state))
            break;
        if (bench.unit.receive(std::chrono::milliseconds(2000)) != bench.fanOn) {
            state.SkipWithError("no fan-on command at the end of the cycle");
            break;
        }
    }
    if (bench.label("laTS1")->text() != "75.5 deg F")
        state.SkipWithError("the cycle did not show the first reading");
}
BENCHMARK(BM_ReadingCycle)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The request exactly as the program sends it, taken from one cycle.
std::string programRequest()
{
    LoopbackHttpServer server;
    server.answer(head("text/xml", kDocument.size()), kDocument);
    CycleForm bench(server);
    bench.button("buReadTtures")->click();
    return server.lastRequest();
}

// Reads until the server closes; false on an error.
bool readToClose(int fd, std::string& into)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        into.append(buffer, size_t(n));
    }
}

bool sendDatagram(uint16_t port, const std::string& datagram)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const ssize_t n = ::sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return n == ssize_t(datagram.size());
}

// The least a cycle must do: connect, send the same request, read the answer
// to the close, send the same datagram through a socket of its own.
void BM_PlainSocketCycle(benchmark::State& state)
{
    const std::string request = programRequest();
    LoopbackHttpServer server;
    const std::string answerHead = head("text/xml", kDocument.size());
    server.answer(answerHead, kDocument);
    test::UdpListener unit;
    const std::string fanOn = snmp::setRequest("lantern", snmp::kFanOnTail);
    for (auto _ : state) {
        const int fd = connectLoopback(server.port());
        std::string response;
        const bool ok =
            fd >= 0 && sendAll(fd, request.data(), request.size()) && readToClose(fd, response);
        if (fd >= 0)
            ::close(fd);
        if (!ok || response.size() != answerHead.size() + kDocument.size()) {
            state.SkipWithError("the exchange failed");
            break;
        }
        if (!sendDatagram(unit.port(), fanOn) ||
            unit.receive(std::chrono::milliseconds(2000)) != fanOn) {
            state.SkipWithError("the datagram did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_PlainSocketCycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

[[maybe_unused]] const bool cycleRatio =
    addRatio("Reading cycle / plain socket exchange", "BM_ReadingCycle/shown:1/real_time",
             "BM_PlainSocketCycle/real_time");
[[maybe_unused]] const bool hiddenCycleRatio =
    addRatio("Reading cycle, window hidden / plain socket exchange",
             "BM_ReadingCycle/shown:0/real_time", "BM_PlainSocketCycle/real_time");

constexpr uint64_t kLargeBody = uint64_t(HttpCli::kMaxDocumentBytes);
const std::string kPattern = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";

// Ticks every 5 ms on the window thread and keeps the longest time between
// two ticks (or from its start to the first tick): how long the window went
// without its events being processed. It also keeps the most CPU time the
// window thread spent between two ticks, which other programs' load does not
// stretch as it stretches the time.
class EventLoopWatch
{
  public:
    EventLoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double cpu = threadCpuMillis();
            if (now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestEndedAt = now - m_started;
            }
            m_busiest = std::max(m_busiest, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
            ++m_ticks;
        });
    }
    void start()
    {
        m_last = m_started = Clock::now();
        m_lastCpu = threadCpuMillis();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMillis() const
    {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }
    // When the longest gap ended, counted from the start of its watch.
    double longestEndedAtMillis() const
    {
        return std::chrono::duration<double, std::milli>(m_longestEndedAt).count();
    }
    int ticks() const { return m_ticks; }
    // The most CPU time of the window thread between two ticks.
    double busiestMillis() const { return m_busiest; }

  private:
    using Clock = std::chrono::steady_clock;
    static double threadCpuMillis()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    QTimer m_timer;
    Clock::time_point m_started;
    Clock::time_point m_last;
    Clock::duration m_longest{};
    Clock::duration m_longestEndedAt{};
    double m_lastCpu = 0;
    double m_busiest = 0;
    int m_ticks = 0;
};

// A cycle that receives a 16 MiB document of a type the panel does not show:
// the client streams it into the stored file. With replace:1 each cycle
// overwrites the document the previous one stored, as repeated readings do;
// with replace:0 that file is removed first (outside the watch), which shows
// what truncating 16 MiB of the last document costs the window thread.
void BM_LargeDocumentCycle(benchmark::State& state)
{
    const bool replace = state.range(0) != 0;
    // A folder of its own, so that the first cycle finds no earlier document.
    test::TempDir dir;
    dir.enter();
    LoopbackHttpServer server;
    server.answerFill(head("application/octet-stream", kLargeBody), kLargeBody, kPattern);
    CycleForm bench(server);
    EventLoopWatch watch;
    for (auto _ : state) {
        if (!replace && QFileInfo::exists("temper.xml")) {
            state.PauseTiming();
            QFile::remove("temper.xml");
            ::sync();
            state.ResumeTiming();
        }
        watch.start();
        const bool ok = bench.read(state);
        watch.stop();
        if (!ok)
            break;
        if (uint64_t(QFileInfo("temper.xml").size()) != kLargeBody) {
            state.SkipWithError("the stored document has the wrong size");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeBody));
    state.counters["longest_gap_ms"] = watch.longestMillis();
    state.counters["longest_gap_ended_at_ms"] = watch.longestEndedAtMillis();
    state.counters["ticks"] = watch.ticks();
}
BENCHMARK(BM_LargeDocumentCycle)
    ->ArgName("replace")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A text document of the largest size taken: the panel shows its first
// mebibyte. A click on "Fan On" is posted as the body begins; click_wait_ms
// is how long it waited for the window, while the rest arrived.
void BM_ClickDuringLargeTextDocument(benchmark::State& state)
{
    test::TempDir dir;
    dir.enter();
    LoopbackHttpServer server;
    server.answerFill(head("text/xml", kLargeBody), kLargeBody, kPattern);
    CycleForm bench(server);
    using Clock = std::chrono::steady_clock;
    double longestWait = 0;
    QObject::connect(bench.form->findChild<Thermostat*>(), &Thermostat::documentArriving, [&] {
        const auto posted = Clock::now();
        QTimer::singleShot(0, bench.form.get(), [&, posted] {
            bench.button("buFanOn")->click();
            longestWait =
                std::max(longestWait,
                         std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        });
    });
    for (auto _ : state) {
        if (!bench.read(state))
            break;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeBody));
    state.counters["click_wait_ms"] = longestWait;
}
BENCHMARK(BM_ClickDuringLargeTextDocument)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Serves the window's events as its event loop does, blocking until the
// next one comes, until done() or the time is up; true if done. (Qt's test
// waits sleep 10 ms between rounds of events, which a watch of the event
// loop would count as the window's own gaps.)
template <class Done> bool serveUntil(Done done, int timeoutMillis)
{
    const QDeadlineTimer deadline(timeoutMillis);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The shapes of a 1 MiB text document: how its text is cut into lines, which
// is what laying it out in the panel depends on.
enum class TextShape { Lines64, OneLine, EmptyLines };

// A text document of exactly the most a panel shows (1 MiB), numbered by the
// server so that every reading brings a new document: a line numbered, a
// line, the two readings, then text of the shape asked for to the end; lines
// of 64 bytes are each numbered, so that every line changes.
std::string shownSizeDocument(TextShape shape)
{
    const size_t size = size_t(ReadingCycle::kDocumentShownBytes);
    std::string body = "C ########\r\nS\r\n<Temper>75.5</Temper>\r\n<Temper>70.0</Temper>\r\n";
    body.reserve(size);
    switch (shape) {
    case TextShape::Lines64:
        while (body.size() < size)
            body += "######## " + kPattern.substr(9);
        break;
    case TextShape::OneLine:
        while (body.size() < size)
            body += kPattern.substr(0, 62);
        break;
    case TextShape::EmptyLines:
        body.resize(size, '\n');
        break;
    }
    body.resize(size);
    // A break at the end, so that the last line is whole whatever the shape.
    body.back() = '\n';
    return body;
}

// Repeat mode, switched on with its button, against a unit that sends a new
// 1 MiB text document with every reading: the panel shows each one whole.
// longest_gap_ms is the longest the window's event loop went unserved from
// the click to a while after the last document was whole in its panel (its
// drawing included);
// busiest_gap_cpu_ms the most CPU time the window thread spent in one gap,
// which is what the longest gap comes to on a machine with nothing else to
// do.
void BM_ShownSizeTextEveryReading(benchmark::State& state)
{
    const auto shape = TextShape(state.range(0));
    test::TempDir dir;
    dir.enter();
    LoopbackHttpServer server;
    const std::string document = shownSizeDocument(shape);
    server.answerNumbered(head("text/plain", document.size()), document);
    CycleForm bench(server);
    auto* thermostat = bench.form->findChild<Thermostat*>();
    int taken = 0;
    QObject::connect(thermostat, &Thermostat::readingTaken, [&] { ++taken; });
    EventLoopWatch watch;
    watch.start();
    bench.button("buReadRepeatedly")->click();
    for (auto _ : state) {
        const int before = taken;
        // A reading every 900 ms; the guard only against a reading that
        // never comes.
        if (!serveUntil([&] { return taken > before || bench.ended == CycleForm::Ended::Failed; },
                        10'000) ||
            taken == before) {
            state.SkipWithError("no reading taken in repeat mode");
            break;
        }
    }
    bench.button("buReadRepeatedly")->click();
    // The last document whole in its panel, and drawn.
    const std::vector<std::string> lines = splitLoadedLines(document);
    Memo* shown = bench.memo("DocumentMemo");
    serveUntil([&] { return shown->lineCount() == int(lines.size()); }, 60'000);
    serveUntil([] { return false; }, 300);
    watch.stop();
    if (shown->lineCount() != int(lines.size()) ||
        shown->line(shown->lineCount() - 1).size() != qsizetype(lines.back().size()) ||
        !shown->line(0).startsWith("C 0"))
        state.SkipWithError("the panel does not show the whole document");
    state.counters["longest_gap_ms"] = watch.longestMillis();
    state.counters["busiest_gap_cpu_ms"] = watch.busiestMillis();
    state.counters["lines"] = double(lines.size());
    state.counters["ticks"] = watch.ticks();
}
BENCHMARK(BM_ShownSizeTextEveryReading)
    ->ArgName("shape") // 0: lines of 64 bytes, 1: one line, 2: empty lines
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A unit that sends its 75-byte answer one byte every 20 ms: the cycle
// waits about 1.5 s, and the window should serve its events all along, as
// if it were idle.
void BM_TricklingUnitCycle(benchmark::State& state)
{
    LoopbackHttpServer server;
    server.answerTrickle("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n",
                         "C\nS\n<Temper>70.0<\n<Temper>70.0<\n", std::chrono::milliseconds(20));
    CycleForm bench(server);
    EventLoopWatch watch;
    for (auto _ : state) {
        watch.start();
        const bool ok = bench.read(state);
        watch.stop();
        if (!ok)
            break;
    }
    if (bench.label("laTS1")->text() != "70.0 deg F")
        state.SkipWithError("the cycle did not show the first reading");
    state.counters["longest_gap_ms"] = watch.longestMillis();
    state.counters["ticks"] = watch.ticks();
}
BENCHMARK(BM_TricklingUnitCycle)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes over loopback with plain sockets, the body written to a file.
void BM_PlainCopyToFile(benchmark::State& state)
{
    const std::string request = programRequest();
    LoopbackHttpServer server;
    const std::string answerHead = head("application/octet-stream", kLargeBody);
    server.answerFill(answerHead, kLargeBody, kPattern);
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const int out = ::open("plain-copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fd = connectLoopback(server.port());
        bool ok = out >= 0 && fd >= 0 && sendAll(fd, request.data(), request.size());
        uint64_t received = 0;
        size_t headLeft = answerHead.size();
        while (ok) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            const size_t skip = std::min(headLeft, size_t(n));
            headLeft -= skip;
            ok = ::write(out, buffer.data() + skip, size_t(n) - skip) == ssize_t(size_t(n) - skip);
            received += size_t(n) - skip;
        }
        if (fd >= 0)
            ::close(fd);
        if (out >= 0)
            ::close(out);
        if (!ok || received != kLargeBody) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLargeBody));
}
BENCHMARK(BM_PlainCopyToFile)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool largeRatio =
    addRatio("16 MiB stored by a cycle / plain copy into a file",
             "BM_LargeDocumentCycle/replace:1/iterations:5/real_time",
             "BM_PlainCopyToFile/iterations:5/real_time");

} // namespace
} // namespace qm37::bench

int main(int argc, char** argv)
{
    return qm37::bench::runBenchmarks(argc, argv);
}
