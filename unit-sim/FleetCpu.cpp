// SPDX-License-Identifier: GPL-3.0-or-later
// qm37-unit-sim-fleet-cpu [UNITS [SECONDS]]: what a simulated fleet costs.
// Starts qm37-unit-sim --units UNITS (default 100) beside this program, then
// measures the simulator's CPU time, wake-ups and memory for SECONDS
// (default 30) while nobody reads it, and again while every unit is read
// once every 900 ms over a connection kept open, as each QM37 instance
// reads its own unit, the reads spread over the 900 ms. One unit alone is
// measured the same way in the same run, for the ratio per document.
// A benchmark: it prints figures and asserts none. Only inside a
// loopback-only network namespace (tools/private-net), where it may take
// ports 80 and 161.
#include "core/platform/NetworkScope.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace
{

constexpr int kPeriodMs = 900;

// The simulator's process as the kernel counts it.
struct Sample {
    double cpuSeconds = 0;
    long long wakeUps = 0; // voluntary context switches: each wait that ended
    long long privateKiB = 0;
};

std::optional<Sample> sample(qint64 pid)
{
    // CPU time from the scheduler's own count, in nanoseconds, summed over
    // the threads: the clock ticks of /proc/PID/stat are too coarse for one
    // unit.
    Sample s;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return std::nullopt;
    for (const QString& thread : threads) {
        QFile schedstat(tasks.filePath(thread + "/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            return std::nullopt;
        s.cpuSeconds += double(schedstat.readAll().split(' ')[0].toLongLong()) / 1e9;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!status.open(QIODevice::ReadOnly) || !rollup.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            s.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            s.privateKiB += line.mid(line.indexOf(':') + 1).simplified().split(' ')[0].toLongLong();
    return s;
}

// The simulator as a child process; its output is read and counted so that
// the pipe never fills.
class Simulator
{
  public:
    Simulator(const QString& program, int units)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            m_served += m_buffer.count(" served ");
            m_ready = m_ready || m_buffer.contains(" units listening, ");
            m_buffer = m_buffer.mid(m_buffer.lastIndexOf('\n') + 1);
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {"--units", QString::number(units)});
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool waitUntilListening()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_ready && m_process.state() != QProcess::NotRunning && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return m_ready;
    }
    qint64 pid() const { return m_process.processId(); }
    long long served() const { return m_served; }

  private:
    QProcess m_process;
    QByteArray m_buffer;
    long long m_served = 0;
    bool m_ready = false;
};

// One client per unit, each asking for the document once per period at its
// own offset, and never while its last answer is outstanding.
class Readers
{
  public:
    explicit Readers(int units)
    {
        for (int i = 0; i < units; ++i) {
            auto reader = std::make_unique<Reader>();
            reader->address = QHostAddress(((127u << 24) | (1u << 8) | 1u) + unsigned(i));
            reader->offsetMs = qint64(i) * kPeriodMs / units;
            Reader* r = reader.get();
            QObject::connect(&r->socket, &QTcpSocket::readyRead, [this, r] {
                r->answer += r->socket.readAll();
                while (r->answer.contains("</Corvus>\r\n")) {
                    r->answer = r->answer.mid(r->answer.indexOf("</Corvus>\r\n") + 11);
                    r->waiting = false;
                    ++m_answered;
                }
            });
            r->socket.connectToHost(r->address, 80);
            m_readers.push_back(std::move(reader));
        }
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    bool connected()
    {
        for (auto& reader : m_readers)
            if (!reader->socket.waitForConnected(10000)) {
                std::fprintf(stderr, "fleet-cpu: %s: %s\n", qPrintable(reader->address.toString()),
                             qPrintable(reader->socket.errorString()));
                return false;
            }
        return true;
    }
    void start()
    {
        m_clock.start();
        m_timer.start(2);
    }
    void stop() { m_timer.stop(); }
    long long answered() const { return m_answered; }
    long long skipped() const { return m_skipped; }

  private:
    struct Reader {
        QHostAddress address;
        QTcpSocket socket;
        QByteArray answer;
        qint64 offsetMs = 0;
        long long sent = 0;
        bool waiting = false;
    };

    void tick()
    {
        const qint64 now = m_clock.elapsed();
        for (auto& r : m_readers) {
            if (now < r->offsetMs + r->sent * kPeriodMs)
                continue;
            ++r->sent;
            if (r->waiting) {
                ++m_skipped;
                continue;
            }
            r->waiting = true;
            r->socket.write("POST /temper.xml HTTP/1.0\r\nConnection: Keep-Alive\r\n"
                            "Content-Type: text/plain\r\nHost: " +
                            r->address.toString().toLatin1() + "\r\nContent-Length: 0\r\n\r\n");
        }
    }

    std::vector<std::unique_ptr<Reader>> m_readers;
    QTimer m_timer;
    QElapsedTimer m_clock;
    long long m_answered = 0;
    long long m_skipped = 0;
};

void runFor(int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Figures {
    double idleCpuPerSecond = 0; // CPU seconds per second
    double idleWakeUpsPerSecond = 0;
    double loadCpuPerSecond = 0;
    double loadWakeUpsPerSecond = 0;
    double documentsPerSecond = 0;
    double cpuPerDocument = 0; // seconds
    long long skipped = 0;
    long long privateKiB = 0;
};

std::optional<Figures> measure(const QString& program, int units, int seconds)
{
    Simulator sim(program, units);
    if (!sim.waitUntilListening()) {
        std::fprintf(stderr, "fleet-cpu: the simulator with %d units did not start\n", units);
        return std::nullopt;
    }
    runFor(2); // its start-up settles
    Figures f;
    const auto idleStart = sample(sim.pid());
    runFor(seconds);
    const auto idleEnd = sample(sim.pid());

    Readers readers(units);
    if (!readers.connected()) {
        std::fprintf(stderr, "fleet-cpu: cannot connect to every unit\n");
        return std::nullopt;
    }
    readers.start();
    runFor(2); // every unit has been read once or twice
    const auto loadStart = sample(sim.pid());
    const long long answeredBefore = readers.answered();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds);
    const auto loadEnd = sample(sim.pid());
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const long long answered = readers.answered() - answeredBefore;
    readers.stop();
    if (!idleStart || !idleEnd || !loadStart || !loadEnd || answered == 0) {
        std::fprintf(stderr, "fleet-cpu: no figures for the simulator with %d units\n", units);
        return std::nullopt;
    }
    f.idleCpuPerSecond = (idleEnd->cpuSeconds - idleStart->cpuSeconds) / seconds;
    f.idleWakeUpsPerSecond = double(idleEnd->wakeUps - idleStart->wakeUps) / seconds;
    f.loadCpuPerSecond = (loadEnd->cpuSeconds - loadStart->cpuSeconds) / elapsed;
    f.loadWakeUpsPerSecond = double(loadEnd->wakeUps - loadStart->wakeUps) / elapsed;
    f.documentsPerSecond = double(answered) / elapsed;
    f.cpuPerDocument = (loadEnd->cpuSeconds - loadStart->cpuSeconds) / double(answered);
    f.skipped = readers.skipped();
    f.privateKiB = loadEnd->privateKiB;
    return f;
}

void print(int units, const Figures& f)
{
    std::printf("%4d units  idle: %6.2f ms CPU/s (%5.2f %%), %7.1f wake-ups/s\n", units,
                f.idleCpuPerSecond * 1000, f.idleCpuPerSecond * 100, f.idleWakeUpsPerSecond);
    std::printf("            read: %6.2f ms CPU/s (%5.2f %%), %7.1f wake-ups/s, %7.1f documents/s, "
                "%5.0f us CPU per document, %lld reads skipped\n",
                f.loadCpuPerSecond * 1000, f.loadCpuPerSecond * 100, f.loadWakeUpsPerSecond,
                f.documentsPerSecond, f.cpuPerDocument * 1e6, f.skipped);
    std::printf("            private memory %lld KiB (%.1f KiB per unit)\n", f.privateKiB,
                double(f.privateKiB) / units);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool ok = true;
    const int units = arguments.size() > 1 ? arguments[1].toInt(&ok) : 100;
    bool okSeconds = true;
    const int seconds = arguments.size() > 2 ? arguments[2].toInt(&okSeconds) : 30;
    if (!ok || !okSeconds || units < 1 || units > 1000 || seconds < 1 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: qm37-unit-sim-fleet-cpu [UNITS (1 to 1000) [SECONDS]]\n");
        return 2;
    }
    if (!qm37::networkIsLoopbackOnly()) {
        std::fprintf(stderr, "fleet-cpu: run it inside tools/private-net\n");
        return 1;
    }
    const QString program =
        QFileInfo(QCoreApplication::applicationDirPath() + "/qm37-unit-sim").absoluteFilePath();

    std::printf("qm37-unit-sim, %d s idle then %d s with each unit read every %d ms\n", seconds,
                seconds, kPeriodMs);
    const auto one = measure(program, 1, seconds);
    if (!one)
        return 1;
    print(1, *one);
    const auto many = measure(program, units, seconds);
    if (!many)
        return 1;
    print(units, *many);
    std::printf("CPU per document, %d units against 1: %.2f\n", units,
                many->cpuPerDocument / one->cpuPerDocument);
    return 0;
}
