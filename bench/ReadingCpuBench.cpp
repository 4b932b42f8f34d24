// SPDX-License-Identifier: GPL-3.0-or-later
// CPU time per reading of the whole program in repeat mode, beside two
// yardsticks, each run as a child process for the same number of readings
// 900 ms apart, in two cases: readings that stay the same (every document
// equals the last) and readings that change with every document, as a
// unit's do (the simulated unit's --readings-step):
//   - QM37 with its window shown (qm37-demo), against the simulated unit;
//   - QM37 with its window hidden (qm37-demo --hidden): minimizing may
//     leave the window mapped and painted where no window manager runs, as
//     under Xvfb, so the hidden window stands for the minimized one (the
//     minimized window itself is measured when asked for, to show that);
//   - QM37 with no window at all (qm37 --headless), as a service runs it;
//   - the same with MQTT, when asked for: connected to a Mosquitto broker
//     this starts on loopback, and with a broker that is away (nothing
//     listens at its port), beside it;
//   - with --baseline, another build's qm37 --headless (the build before a
//     change, say), so that the change is measured in the same run;
//   - a plain-socket client making the same exchange with no event loop and
//     no window (qm37_reading_cpu_plain);
//   - a minimal Qt Widgets window showing what QM37 shows for a reading,
//     with no network (qm37_reading_cpu_window).
// Each round runs every subject once in each case, in turn, so that a change
// in the machine's load falls on all of them alike; the ratios are given for
// each round as well as for the medians.
//
// A reading is counted where it is seen: for the three that talk to the
// simulated unit, each document it serves (one line of its output); for the
// minimal window, each line it prints. The subject's CPU clock (user and
// system time of all its threads, threads that have ended included) is read
// half a period after the last warm-up reading and half a period after the
// last measured one, when the subject is idle, so the difference covers
// exactly the measured readings.
//
// QM37 and the plain client broadcast their fan commands, so this refuses to
// run outside a loopback-only network namespace (tools/private-net).
#include "tests/support/Isolation.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr long long kPeriodNs = 900'000'000;
// The readings the simulated unit serves: 75.5 and 70.0 deg F, which with
// the settings' switch-on difference of 5 keep the fan on; with changing
// readings they move apart a tenth of a degree a document, and back, which
// keeps it on too.
constexpr char kReadings[] = "75.5,70";
constexpr char kStep[] = "0.1";

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void sleepUntilNs(long long when)
{
    const timespec at{time_t(when / 1'000'000'000), long(when % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// A child process in a folder of its own, its output read line by line
// through a pipe (or thrown away). Stopped and reaped when it goes.
class Child
{
  public:
    Child(const std::vector<std::string>& argv, const std::string& folder, bool readOutput)
    {
        int out[2] = {-1, -1};
        if (readOutput && pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            const int target = readOutput ? out[1] : open("/dev/null", O_WRONLY);
            dup2(target, STDOUT_FILENO);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        }
        if (readOutput) {
            close(out[1]);
            m_out = out[0];
        }
    }
    ~Child()
    {
        stop();
        if (m_out >= 0)
            close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    bool running()
    {
        if (m_pid <= 0 || m_reaped)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == 0)
            return true;
        m_reaped = true;
        return false;
    }

    // The next line of output, waiting until deadline (monotonic ns); nothing
    // when the time is up or the output has ended.
    std::optional<std::string> nextLine(long long deadline)
    {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const long long left = deadline - monotonicNs();
            if (m_out < 0 || left <= 0)
                return std::nullopt;
            pollfd wait{m_out, POLLIN, 0};
            const int ready = poll(&wait, 1, int(left / 1'000'000) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    void stop()
    {
        if (!running())
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && running(); ++i)
            usleep(50'000);
        if (running()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_reaped = true;
    }

  private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_out = -1;
    std::string m_buffer;
};

// What the kernel has counted for a process so far.
struct Usage {
    long long cpuNs = 0;  // user + system, every thread that ever ran
    long long userNs = 0; // the same split, in clock ticks
    long long systemNs = 0;
    int threads = 0;
    long long wallNs = 0;
};

// A small file of /proc, read whole; empty when it cannot be read.
std::string readProcFile(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        text.append(block, size_t(n));
    close(fd);
    return text;
}

std::optional<Usage> usageOf(pid_t pid)
{
    Usage usage;
    usage.wallNs = monotonicNs();
    clockid_t clock{};
    timespec cpu{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &cpu) != 0)
        return std::nullopt;
    usage.cpuNs = cpu.tv_sec * 1'000'000'000LL + cpu.tv_nsec;

    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = readProcFile(proc + "/stat");
    const size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos)
        return std::nullopt;
    // From the state (field 3) on; utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    long long ticks[2] = {0, 0};
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks[number - 14] = std::atoll(field.c_str());
    const long long tickNs = 1'000'000'000LL / sysconf(_SC_CLK_TCK);
    usage.userNs = ticks[0] * tickNs;
    usage.systemNs = ticks[1] * tickNs;

    const std::string status = readProcFile(proc + "/status");
    const size_t threads = status.find("\nThreads:");
    if (threads != std::string::npos)
        usage.threads = std::atoi(status.c_str() + threads + 9);
    return usage;
}

// A TCP port on 127.0.0.1 where nothing listens now.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
        port = ntohs(at.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Whether something listens at port on 127.0.0.1.
bool connectsTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    return connected;
}

// Mosquitto's broker program, from PATH or where Debian puts it.
std::string mosquittoProgram()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string program = folder + "/mosquitto";
        struct stat info {
        };
        if (!folder.empty() && stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return program;
    }
    return "mosquitto";
}

enum class Subject { Shown, Hidden, Headless, Plain, Window, Minimized, Mqtt, MqttAway, Baseline };

// Readings the same every time, or changing with every document.
enum class Case { Fixed, Changing };

struct CaseInfo {
    Case readings;
    const char* key;
    const char* label;
};

const CaseInfo kCases[] = {
    {Case::Fixed, "fixed", "readings fixed (every document the same)"},
    {Case::Changing, "changing", "readings changing with every document"},
};

struct SubjectInfo {
    Subject subject;
    const char* key;
    const char* label;
};

const SubjectInfo kSubjects[] = {
    {Subject::Shown, "shown", "QM37, window shown"},
    {Subject::Hidden, "hidden", "QM37, window hidden"},
    {Subject::Headless, "headless", "QM37 --headless"},
    {Subject::Plain, "plain", "plain-socket client"},
    {Subject::Window, "window", "minimal Qt window"},
    // Only when asked for: where no window manager runs it shows whether
    // minimizing stops the painting.
    {Subject::Minimized, "minimized", "QM37, window minimized"},
    // Only when asked for: what publishing to a broker adds to --headless,
    // and what a broker that is away adds.
    {Subject::Mqtt, "mqtt", "--headless, MQTT on"},
    {Subject::MqttAway, "mqtt-away", "--headless, broker away"},
    // Only with --baseline: another build's qm37 --headless, so that a change
    // is measured against what was there before in one run.
    {Subject::Baseline, "baseline", "baseline --headless"},
};

struct Options {
    int warmup = 5;
    int readings = 40;
    int rounds = 1;
    std::vector<Subject> subjects;
    std::vector<Case> cases;
    std::string baseline; // another build's qm37, for the baseline subject
    bool sideBySide = false;
};

struct Result {
    int readings = 0;
    double wallSeconds = 0;
    double cpuMs = 0; // per reading, and below
    double userMs = 0;
    double systemMs = 0;
    int threads = 0;
    std::string platform;
    // Of the documents served for the measured readings, how many differed
    // from the one before (for the subjects that talk to the unit).
    int documentsChanged = -1;
};

std::string here()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// One subject's run: its folder, its programs, and what was counted of it.
struct Session {
    Subject subject = Subject::Headless;
    Case readings = Case::Fixed;
    std::unique_ptr<qm37::test::TempDir> dir;
    std::unique_ptr<Child> broker;
    std::unique_ptr<Child> program;
    // The simulated unit's address for this subject, as the unit's lines
    // begin with it when it serves several (side by side); else empty.
    std::string unitAddress;
    bool countsItself = false;
    int seen = 0;
    // The readings of each document served, as the unit's line gives them,
    // and how many of the measured ones differed from the last.
    std::string lastServed;
    int changed = 0;
    bool fanOn = false;
    std::optional<Usage> first;
    std::optional<Usage> last;
    long long readAt = 0; // when its CPU clock is read next; 0: not due
    Result result;
};

class Run
{
  public:
    Run(const Options& options, std::string platform)
        : m_options(options), m_platform(std::move(platform)), m_bin(here())
    {
    }

    // One subject alone, against a simulated unit of its own.
    std::optional<Result> measure(Subject subject, Case readings)
    {
        Session session;
        session.subject = subject;
        session.readings = readings;
        session.dir = std::make_unique<qm37::test::TempDir>();
        const std::string folder = session.dir->path().string();

        // The simulated unit, on a free loopback port; its SNMP side takes
        // the broadcasts on port 161 of this namespace.
        std::vector<std::string> unitArgs = {QM37_UNIT_SIM_PATH, "--http-port", "0"};
        addReadings(unitArgs, readings);
        Child unit(unitArgs, folder, true);
        int port = 0;
        for (long long deadline = monotonicNs() + 10'000'000'000LL;;) {
            const std::optional<std::string> line = unit.nextLine(deadline);
            if (!line)
                return failed("the simulated unit did not start");
            const size_t at = line->find("HTTP listening on 127.0.0.1:");
            if (at != std::string::npos)
                port = std::atoi(line->c_str() + at + 28);
            if (contains(*line, "SNMP listening on"))
                break;
        }
        if (port <= 0)
            return failed("the simulated unit gave no HTTP port");
        if (!start(session, "127.0.0.1", port))
            return std::nullopt;
        Child& counter = session.countsItself ? *session.program : unit;

        // Waits for reading number target; false when it does not come.
        auto waitFor = [&](int target) {
            while (session.seen < target) {
                // Start-up (QM37 starts repeating 1.5 s after it starts) may
                // take a while on a loaded machine; a reading, not long.
                const long long wait = session.seen == 0 ? 60'000'000'000LL : 10'000'000'000LL;
                const std::optional<std::string> line = counter.nextLine(monotonicNs() + wait);
                if (!line)
                    return false;
                count(session, *line);
            }
            return true;
        };
        if (!waitFor(m_options.warmup))
            return failed("no reading " + std::to_string(session.seen + 1) + " (" + label(subject) +
                          ")");
        sleepUntilNs(monotonicNs() + kPeriodNs / 2);
        if (!readClock(session))
            return failed(label(subject) + " ended during the warm-up");
        if (!waitFor(m_options.warmup + m_options.readings))
            return failed("no reading " + std::to_string(session.seen + 1) + " (" + label(subject) +
                          ")");
        sleepUntilNs(monotonicNs() + kPeriodNs / 2);
        if (!readClock(session))
            return failed(label(subject) + " ended during the measurement");
        session.program->stop();
        if (!session.countsItself)
            while (const std::optional<std::string> line = unit.nextLine(monotonicNs()))
                count(session, *line);
        return finish(session);
    }

    // The subjects at the same time, each against a unit of its own served
    // by one simulated unit on addresses of their own, their readings spread
    // evenly over the period (one subject's reading never meets another's):
    // whatever the machine does meanwhile falls on all of them alike. The
    // unit hears every subject's broadcast commands, as one unit would.
    std::optional<std::vector<Result>> measureSideBySide(const std::vector<Subject>& subjects,
                                                         Case readings)
    {
        qm37::test::TempDir unitDir;
        const int port = freeLoopbackPort();
        if (port <= 0)
            return failed("no free port for the simulated unit");
        std::vector<std::string> unitArgs = {
            QM37_UNIT_SIM_PATH,  "--units",   std::to_string(subjects.size()),
            "--first-address",   "127.0.0.2", "--http-port",
            std::to_string(port)};
        addReadings(unitArgs, readings);
        Child unit(unitArgs, unitDir.path().string(), true);
        for (long long deadline = monotonicNs() + 10'000'000'000LL;;) {
            const std::optional<std::string> line = unit.nextLine(deadline);
            if (!line)
                return failed("the simulated unit did not start");
            if (contains(*line, " units listening") || contains(*line, " unit listening"))
                break;
        }

        std::vector<std::unique_ptr<Session>> sessions;
        const long long startAt = monotonicNs();
        for (size_t s = 0; s < subjects.size(); ++s) {
            auto session = std::make_unique<Session>();
            session->subject = subjects[s];
            session->readings = readings;
            session->dir = std::make_unique<qm37::test::TempDir>();
            session->unitAddress = "127.0.0.";
            session->unitAddress += std::to_string(2 + s);
            sleepUntilNs(startAt + kPeriodNs * long(s) / long(subjects.size()));
            if (!start(*session, session->unitAddress, port))
                return std::nullopt;
            sessions.push_back(std::move(session));
        }

        const int target = m_options.warmup + m_options.readings;
        auto done = [&] {
            return std::all_of(sessions.begin(), sessions.end(),
                               [](const auto& s) { return s->last.has_value(); });
        };
        long long lastLineAt = monotonicNs();
        while (!done()) {
            long long wakeAt = monotonicNs() + 1'000'000'000LL;
            for (const auto& session : sessions)
                if (session->readAt)
                    wakeAt = std::min(wakeAt, session->readAt);
            if (const std::optional<std::string> line = unit.nextLine(wakeAt)) {
                lastLineAt = monotonicNs();
                for (const auto& session : sessions)
                    if (servedBy(*line, session->unitAddress))
                        count(*session, *line);
            } else if (monotonicNs() - lastLineAt > 60'000'000'000LL) {
                return failed("the subjects stopped reading");
            }
            const long long now = monotonicNs();
            for (const auto& session : sessions) {
                Session& s = *session;
                const bool warm = s.seen >= m_options.warmup && !s.first;
                const bool measured = s.seen >= target && s.first && !s.last;
                if (!s.readAt && (warm || measured)) {
                    // Half a period after the reading, when the subject is idle.
                    s.readAt = now + kPeriodNs / 2;
                } else if (s.readAt && now >= s.readAt) {
                    s.readAt = 0;
                    if (!readClock(s))
                        return failed(label(s.subject) + " ended");
                    if (s.last)
                        s.program->stop();
                }
            }
        }
        while (const std::optional<std::string> line = unit.nextLine(monotonicNs()))
            for (const auto& session : sessions)
                if (servedBy(*line, session->unitAddress))
                    count(*session, *line);
        std::vector<Result> results;
        for (const auto& session : sessions) {
            const std::optional<Result> result = finish(*session);
            if (!result)
                return std::nullopt;
            results.push_back(*result);
        }
        return results;
    }

  private:
    static void addReadings(std::vector<std::string>& unitArgs, Case readings)
    {
        unitArgs.insert(unitArgs.end(), {"--readings", kReadings});
        if (readings == Case::Changing)
            unitArgs.insert(unitArgs.end(), {"--readings-step", kStep});
    }

    // Whether a line of the simulated unit's is about the unit at address
    // (its lines begin with the time, then the address, when it serves
    // several); every line is when it serves one subject only.
    static bool servedBy(const std::string& line, const std::string& address)
    {
        if (address.empty())
            return true;
        const size_t at = line.find(' ');
        return at != std::string::npos && line.compare(at + 1, address.size(), address) == 0 &&
               line.size() > at + 1 + address.size() && line[at + 1 + address.size()] == ' ';
    }

    // The subject's settings, broker and program, against the unit at
    // address:port.
    bool start(Session& session, const std::string& address, int port)
    {
        const Subject subject = session.subject;
        const std::string folder = session.dir->path().string();
        const std::string host = address + ":" + std::to_string(port);
        // MQTT: a broker on loopback, or a port where nothing listens.
        std::string mqttKeys;
        if (subject == Subject::Mqtt || subject == Subject::MqttAway) {
            const int brokerPort = freeLoopbackPort();
            if (brokerPort <= 0) {
                failed("no free port for the broker");
                return false;
            }
            mqttKeys =
                "MqttBroker=127.0.0.1:" + std::to_string(brokerPort) + "\nMqttNodeId=bench\n";
            if (subject == Subject::Mqtt) {
                std::ofstream(session.dir->file("mosquitto.conf"))
                    << "user root\npersistence false\nallow_anonymous true\nlog_dest none\n"
                    << "listener " << brokerPort << " 127.0.0.1\n";
                session.broker = std::make_unique<Child>(
                    std::vector<std::string>{mosquittoProgram(), "-c",
                                             session.dir->file("mosquitto.conf")},
                    folder, false);
                // Its log is no sign of life: Mosquitto 2.0.11 buffers what it
                // writes to a pipe. A connection is.
                bool listening = false;
                for (long long deadline = monotonicNs() + 10'000'000'000LL;
                     !listening && monotonicNs() < deadline && session.broker->running();) {
                    listening = connectsTo(brokerPort);
                    if (!listening)
                        sleepUntilNs(monotonicNs() + 50'000'000LL);
                }
                if (!listening) {
                    failed("Mosquitto did not start");
                    return false;
                }
            }
        }
        std::ofstream(session.dir->file("QM37ini.txt"), std::ios::binary)
            << "[Settings]\nIPAddress=" << host << "\nDifferenceToTurnOn=5\nCommunity=lantern\n"
            << mqttKeys;

        std::vector<std::string> argv;
        switch (subject) {
        case Subject::Shown:
            argv = {QM37_DEMO_PATH};
            break;
        case Subject::Hidden:
            argv = {QM37_DEMO_PATH, "--hidden"};
            break;
        case Subject::Minimized:
            argv = {QM37_DEMO_PATH, "--minimized"};
            break;
        case Subject::Headless:
        case Subject::Mqtt:
        case Subject::MqttAway:
            argv = {QM37_PROGRAM_PATH, "--headless"};
            break;
        case Subject::Baseline:
            argv = {m_options.baseline, "--headless"};
            break;
        case Subject::Plain:
            argv = {m_bin + "/qm37_reading_cpu_plain", std::to_string(port), address};
            break;
        case Subject::Window:
            argv = {m_bin + "/qm37_reading_cpu_window", "--host", host};
            if (session.readings == Case::Changing)
                argv.insert(argv.end(), {"--step", kStep});
            break;
        }
        session.countsItself = subject == Subject::Window;
        // With a broker, QM37's own lines say whether it connected.
        session.program =
            std::make_unique<Child>(argv, folder, session.countsItself || session.broker);
        session.result.platform =
            subject == Subject::Plain || subject == Subject::Headless || subject == Subject::Mqtt ||
                    subject == Subject::MqttAway || subject == Subject::Baseline
                ? "-"
                : m_platform;
        return true;
    }

    // A line of the subject's counter: the unit's, or its own.
    void count(Session& session, const std::string& line)
    {
        if (session.countsItself && line.rfind("platform ", 0) == 0)
            session.result.platform = line.substr(9);
        if (contains(line, "fan on"))
            session.fanOn = true;
        if (session.countsItself ? line.rfind("reading ", 0) == 0
                                 : contains(line, " served POST /temper.xml ")) {
            ++session.seen;
            if (!session.countsItself) {
                std::string served = line.substr(line.rfind(": ") + 2);
                if (session.seen > m_options.warmup && served != session.lastServed)
                    ++session.changed;
                session.lastServed = std::move(served);
            }
        }
    }

    // Reads the subject's CPU clock: the first time after the warm-up, the
    // second after the measured readings.
    static bool readClock(Session& session)
    {
        std::optional<Usage>& into = session.first ? session.last : session.first;
        into = session.program->running() ? usageOf(session.program->pid()) : std::nullopt;
        return into.has_value();
    }

    // What the subject did, checked, once its program has ended.
    std::optional<Result> finish(Session& session)
    {
        const Subject subject = session.subject;
        // Each reading that talked to the unit must have switched its fan on.
        if (!session.countsItself && !session.fanOn)
            return failed(label(subject) + " never switched the fan on");
        if (subject != Subject::Plain && subject != Subject::Window &&
            !std::ifstream(session.dir->file("temper.xml")))
            return failed(label(subject) + " stored no document");
        // MQTT on was on: QM37 connected to the broker.
        if (session.broker) {
            bool connected = false;
            // It has ended: its output is read to the end.
            const long long until = monotonicNs() + 5'000'000'000LL;
            while (const std::optional<std::string> line = session.program->nextLine(until))
                connected = connected || contains(*line, "MQTT: connected to ");
            if (!connected)
                return failed(label(subject) + " never connected to the broker");
        }
        const Usage& first = *session.first;
        const Usage& last = *session.last;
        const double n = m_options.readings;
        Result result = session.result;
        result.readings = m_options.readings;
        result.wallSeconds = double(last.wallNs - first.wallNs) / 1e9;
        result.cpuMs = double(last.cpuNs - first.cpuNs) / 1e6 / n;
        result.userMs = double(last.userNs - first.userNs) / 1e6 / n;
        result.systemMs = double(last.systemNs - first.systemNs) / 1e6 / n;
        result.threads = last.threads;
        if (!session.countsItself)
            result.documentsChanged = session.changed;
        return result;
    }

    static std::string label(Subject subject)
    {
        for (const SubjectInfo& info : kSubjects)
            if (info.subject == subject)
                return info.label;
        return "?";
    }

    static std::nullopt_t failed(const std::string& why)
    {
        std::fprintf(stderr, "qm37_reading_cpu_bench: %s\n", why.c_str());
        return std::nullopt;
    }

    const Options& m_options;
    std::string m_platform;
    std::string m_bin;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: qm37_reading_cpu_bench [--warmup N] [--readings N] [--rounds N]\n"
                 "                              "
                 "[--subjects shown,hidden,headless,plain,window,minimized,\n"
                 "                              "
                 "mqtt,mqtt-away]\n"
                 "                              [--cases fixed,changing] [--baseline PROGRAM]\n"
                 "                              [--side-by-side]\n"
                 "Without --subjects: shown,hidden,headless,plain,window; without "
                 "--cases: both.\n"
                 "--baseline: another build's qm37, measured as --headless beside this "
                 "build's.\n"
                 "--side-by-side: the subjects at the same time, their readings spread over "
                 "the period\n"
                 "(not with window).\n");
    return 2;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--side-by-side") {
            options.sideBySide = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (name == "--warmup" || name == "--readings" || name == "--rounds") {
            int& target = name == "--warmup"     ? options.warmup
                          : name == "--readings" ? options.readings
                                                 : options.rounds;
            target = std::atoi(value.c_str());
            if (target < 1)
                return std::nullopt;
        } else if (name == "--subjects") {
            std::istringstream list(value);
            for (std::string key; std::getline(list, key, ',');) {
                const auto it = std::find_if(std::begin(kSubjects), std::end(kSubjects),
                                             [&](const SubjectInfo& s) { return key == s.key; });
                if (it == std::end(kSubjects))
                    return std::nullopt;
                options.subjects.push_back(it->subject);
            }
        } else if (name == "--baseline") {
            options.baseline = value;
        } else if (name == "--cases") {
            std::istringstream list(value);
            for (std::string key; std::getline(list, key, ',');) {
                const auto it = std::find_if(std::begin(kCases), std::end(kCases),
                                             [&](const CaseInfo& c) { return key == c.key; });
                if (it == std::end(kCases))
                    return std::nullopt;
                options.cases.push_back(it->readings);
            }
        } else {
            return std::nullopt;
        }
    }
    if (options.cases.empty())
        options.cases = {Case::Fixed, Case::Changing};
    if (options.subjects.empty())
        options.subjects = {Subject::Shown, Subject::Hidden, Subject::Headless, Subject::Plain,
                            Subject::Window};
    const bool baselineAsked = std::find(options.subjects.begin(), options.subjects.end(),
                                         Subject::Baseline) != options.subjects.end();
    if (!options.baseline.empty() && !baselineAsked)
        options.subjects.push_back(Subject::Baseline);
    if (baselineAsked && options.baseline.empty())
        return std::nullopt;
    // Side by side, every subject is counted at the simulated unit.
    if (options.sideBySide && std::find(options.subjects.begin(), options.subjects.end(),
                                        Subject::Window) != options.subjects.end())
        return std::nullopt;
    return options;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 1, 5 and 15 minute load averages and the processes running.
std::string loadAverage()
{
    std::string text = readProcFile("/proc/loadavg");
    const size_t fourth = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return text.substr(0, text.find(' ', fourth + 1));
}

const char* subjectLabel(Subject subject)
{
    for (const SubjectInfo& info : kSubjects)
        if (info.subject == subject)
            return info.label;
    return "?";
}

// The table of one case: each subject's medians over the rounds, then the
// ratios of the medians and of each round's figures.
void report(const Options& options, Case readings, const std::vector<std::vector<Result>>& results)
{
    for (const CaseInfo& info : kCases)
        if (info.readings == readings)
            std::printf("\n%s:\n", info.label);
    std::printf("  %-24s %-9s %8s %8s %9s %9s %9s %9s %7s %8s\n", "", "platform", "readings",
                "wall s", "wall ms/r", "CPU ms/r", "user ms/r", "sys ms/r", "threads", "changed");
    const size_t subjects = options.subjects.size();
    std::vector<double> medians(subjects);
    for (size_t s = 0; s < subjects; ++s) {
        std::vector<double> cpu, user, system, wall;
        for (const Result& r : results[s]) {
            cpu.push_back(r.cpuMs);
            user.push_back(r.userMs);
            system.push_back(r.systemMs);
            wall.push_back(r.wallSeconds);
        }
        medians[s] = median(cpu);
        const Result& last = results[s].back();
        char changed[32] = "-";
        if (last.documentsChanged >= 0)
            std::snprintf(changed, sizeof changed, "%d", last.documentsChanged);
        std::printf("  %-24s %-9s %8d %8.1f %9.1f %9.3f %9.2f %9.2f %7d %8s\n",
                    subjectLabel(options.subjects[s]), last.platform.c_str(), last.readings,
                    median(wall), median(wall) * 1000 / last.readings, medians[s], median(user),
                    median(system), last.threads, changed);
        if (options.rounds > 1) {
            std::printf("  %-24s CPU ms/reading by round:", "");
            for (double value : cpu)
                std::printf(" %.3f", value);
            std::printf("  (spread %.0f%%)\n", 100 *
                                                   (*std::max_element(cpu.begin(), cpu.end()) -
                                                    *std::min_element(cpu.begin(), cpu.end())) /
                                                   medians[s]);
        }
    }
    std::printf("\n  CPU: the process CPU clock; user/system: from clock ticks of %ld ms; threads: "
                "alive at the end;\n  changed: documents of the measured readings that differed "
                "from the one before (last round).\n",
                1000 / sysconf(_SC_CLK_TCK));
    if (options.rounds > 1)
        std::printf("  Each figure is the median of %d rounds; spread: (highest - lowest) / "
                    "median.\n",
                    options.rounds);
    auto indexOf = [&](Subject subject) -> std::optional<size_t> {
        for (size_t s = 0; s < subjects; ++s)
            if (options.subjects[s] == subject)
                return s;
        return std::nullopt;
    };
    if (indexOf(Subject::Hidden))
        std::printf("  The hidden window stands for a minimized one: without a window manager a "
                    "minimized\n  window may stay mapped and painted.\n");

    const struct {
        const char* label;
        Subject numerator;
        Subject denominator;
    } ratios[] = {{"QM37 shown / minimal window", Subject::Shown, Subject::Window},
                  {"QM37 hidden / plain client", Subject::Hidden, Subject::Plain},
                  {"QM37 --headless / plain client", Subject::Headless, Subject::Plain},
                  {"QM37 shown / QM37 hidden", Subject::Shown, Subject::Hidden},
                  {"QM37 minimized / QM37 shown", Subject::Minimized, Subject::Shown},
                  {"--headless MQTT on / off", Subject::Mqtt, Subject::Headless},
                  {"--headless broker away / off", Subject::MqttAway, Subject::Headless},
                  {"--headless / baseline --headless", Subject::Headless, Subject::Baseline},
                  {"baseline --headless / plain client", Subject::Baseline, Subject::Plain}};
    bool heading = false;
    for (const auto& ratio : ratios) {
        const auto n = indexOf(ratio.numerator);
        const auto d = indexOf(ratio.denominator);
        if (!n || !d || medians[*d] <= 0)
            continue;
        if (!heading)
            std::printf("\n  Ratios of CPU time per reading, measured in this run%s:\n",
                        options.rounds > 1 ? " (medians; each round; the highest)" : "");
        heading = true;
        std::printf("    %-32s %8.2fx", ratio.label, medians[*n] / medians[*d]);
        if (options.rounds > 1) {
            double highest = 0;
            std::printf("  ");
            for (size_t r = 0; r < results[*n].size(); ++r) {
                const double value = results[*n][r].cpuMs / results[*d][r].cpuMs;
                highest = std::max(highest, value);
                std::printf(" %.2f", value);
            }
            std::printf("; highest %.2fx", highest);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return usage();
    if (!qm37::test::networkIsLoopbackOnly()) {
        std::fprintf(stderr, "qm37_reading_cpu_bench: %s\n", qm37::test::isolationAdvice().c_str());
        return 1;
    }
    // The platform plugin every Qt subject gets: the one asked for, else
    // xcb where there is an X server, else offscreen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
    const std::string platform = std::getenv("QT_QPA_PLATFORM");

    std::printf("CPU time per reading, whole process (user + system, all threads): %d readings "
                "after %d warm-up, 900 ms apart; %d round%s%s; Qt platform plugin %s\n",
                options->readings, options->warmup, options->rounds,
                options->rounds == 1 ? "" : "s",
                options->sideBySide ? ", the subjects side by side" : "", platform.c_str());
    std::fflush(stdout);
    const std::string loadAtStart = loadAverage();

    Run run(*options, platform);
    const size_t subjects = options->subjects.size();
    // results[case][subject][round]
    std::vector<std::vector<std::vector<Result>>> results(
        options->cases.size(), std::vector<std::vector<Result>>(subjects));
    for (int round = 0; round < options->rounds; ++round)
        for (size_t c = 0; c < options->cases.size(); ++c) {
            if (options->sideBySide) {
                const std::optional<std::vector<Result>> together =
                    run.measureSideBySide(options->subjects, options->cases[c]);
                if (!together)
                    return 1;
                for (size_t s = 0; s < subjects; ++s) {
                    std::fprintf(stderr, "  round %d, %s, %s: %.3f ms/reading\n", round + 1,
                                 kCases[size_t(options->cases[c])].key,
                                 subjectLabel(options->subjects[s]), (*together)[s].cpuMs);
                    results[c][s].push_back((*together)[s]);
                }
                continue;
            }
            for (size_t s = 0; s < subjects; ++s) {
                std::optional<Result> result = run.measure(options->subjects[s], options->cases[c]);
                if (!result)
                    return 1;
                std::fprintf(stderr, "  round %d, %s, %s: %.3f ms/reading\n", round + 1,
                             kCases[size_t(options->cases[c])].key,
                             subjectLabel(options->subjects[s]), result->cpuMs);
                results[c][s].push_back(*result);
            }
        }
    for (size_t c = 0; c < options->cases.size(); ++c)
        report(*options, options->cases[c], results[c]);
    // Other programs' load changes what a reading costs (caches, clock
    // speed) even where CPU time is counted per process.
    std::printf("\nLoad average at the start: %s; at the end: %s\n", loadAtStart.c_str(),
                loadAverage().c_str());
    return 0;
}
