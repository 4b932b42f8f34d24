// SPDX-License-Identifier: GPL-3.0-or-later
// qm37_reading_cpu_plain PORT [ADDRESS]: the least a reading costs, as a
// yardstick for qm37_reading_cpu_bench. No event loop and no window: every
// 900 ms it makes the exchange QM37 makes with the unit at ADDRESS:PORT
// (127.0.0.1 unless given; the same request bytes), reads the answer, takes the two readings out of
// the document with the core's reading stage and broadcasts the fan command with the core's output
// sender, to 255.255.255.255:161 as QM37 does; so it runs only on a loopback-only network
// (tools/private-net). It prints one line per reading and runs until it is stopped.
#include "core/outputs/OutputSender.h"
#include "core/platform/NetworkScope.h"
#include "core/platform/TextLines.h"
#include "core/reading/FanRule.h"
#include "core/reading/ReadingStage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr long long kPeriodNs = 900'000'000;
// The switch-on difference QM37 is given in the benchmark's settings.
constexpr std::uint8_t kOnDifference = 5;

// The request QM37 sends for a reading, byte for byte (its tests check the
// same bytes).
std::string readingRequest(const std::string& address, uint16_t port)
{
    return "POST /temper.xml HTTP/1.0\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "Connection: Keep-Alive\r\n"
           "Content-Type: text/plain\r\n"
           "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
           "Host: " +
           address + ":" + std::to_string(port) +
           "\r\n"
           "Content-Length: 0\r\n"
           "\r\n";
}

int connectLoopback(in_addr_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// The Content-Length of a response head, if it has one.
std::optional<size_t> contentLength(const std::string& head)
{
    static const char kName[] = "\r\ncontent-length:";
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos; at += 2) {
        if (strncasecmp(head.c_str() + at, kName, sizeof kName - 1) == 0)
            return size_t(std::strtoull(head.c_str() + at + sizeof kName - 1, nullptr, 10));
    }
    return std::nullopt;
}

// Reads the answer: to the close, or to the end of the body its
// Content-Length gives (the unit keeps the connection open when asked to).
// Returns the body; nothing on an error or a status other than 200.
std::optional<std::string> readAnswer(int fd)
{
    std::string answer;
    char buffer[16 * 1024];
    size_t bodyStart = std::string::npos;
    std::optional<size_t> length;
    for (;;) {
        if (bodyStart != std::string::npos && length && answer.size() >= bodyStart + *length)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        answer.append(buffer, size_t(n));
        if (bodyStart == std::string::npos) {
            const size_t end = answer.find("\r\n\r\n");
            if (end != std::string::npos) {
                bodyStart = end + 4;
                length = contentLength(answer.substr(0, end + 2));
            }
        }
    }
    if (bodyStart == std::string::npos || answer.compare(0, 7, "HTTP/1.") != 0 ||
        answer.compare(8, 5, " 200 ") != 0)
        return std::nullopt;
    return answer.substr(bodyStart, length ? *length : std::string::npos);
}

void sleepUntil(const timespec& when)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "qm37_reading_cpu_plain: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int port = argc == 2 || argc == 3 ? std::atoi(argv[1]) : 0;
    const std::string address = argc == 3 ? argv[2] : "127.0.0.1";
    in_addr unit{};
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &unit) != 1) {
        std::fprintf(stderr, "usage: qm37_reading_cpu_plain HTTP-PORT [ADDRESS]\n");
        return 2;
    }
    if (!qm37::networkIsLoopbackOnly())
        return fail("broadcasts the fan command, so it runs only inside tools/private-net");

    const std::string request = readingRequest(address, uint16_t(port));
    qm37::OutputSender outputs;
    qm37::ReadingStage stage;
    std::string shown[2];
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long reading = 1;; ++reading) {
        next.tv_nsec += kPeriodNs;
        next.tv_sec += next.tv_nsec / 1'000'000'000;
        next.tv_nsec %= 1'000'000'000;
        sleepUntil(next);

        const int fd = connectLoopback(unit.s_addr, uint16_t(port));
        if (fd < 0)
            return fail("cannot connect to " + address + ":" + std::to_string(port));
        std::optional<std::string> document;
        if (sendAll(fd, request))
            document = readAnswer(fd);
        ::close(fd);
        if (!document)
            return fail("the exchange failed");

        bool fanOn = false;
        try {
            if (!stage.run(qm37::splitLoadedLines(*document), '.',
                           [&shown](int sensor, const std::string& valueText) {
                               shown[sensor - 1] = valueText + " deg F";
                           }))
                return fail("the document has no two readings");
            fanOn = qm37::fanShouldBeOn(stage.temp1(), stage.temp2(), kOnDifference);
            outputs.send(qm37::Output::Fan, fanOn);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        std::printf("reading %lu: %s, %s, fan %s\n", reading, shown[0].c_str(), shown[1].c_str(),
                    fanOn ? "on" : "off");
        std::fflush(stdout);
    }
}
