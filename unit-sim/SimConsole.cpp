// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/SimConsole.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qm37::sim
{

SimConsole::SimConsole(Sink out, Sink err) : m_out(std::move(out)), m_err(std::move(err)) {}

SimConsole SimConsole::standardStreams()
{
    // The returned function keeps its own copy of the stream pointer, so it still works after this
    // function has returned.
    auto writer = [](std::FILE* stream) {
        return [stream](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stream);
            std::fputc('\n', stream);
            std::fflush(stream);
        };
    };
    return SimConsole(writer(stdout), writer(stderr));
}

SimConsole SimConsole::withPrefix(const std::string& prefix) const
{
    SimConsole console(*this);
    // Replaces a prefix the copied console already had; it does not add to it.
    console.m_prefix = prefix + " ";
    return console;
}

void SimConsole::say(const std::string& text) const
{
    m_out(timeStamp() + " " + m_prefix + text);
}

void SimConsole::warn(const std::string& text) const
{
    m_err(timeStamp() + " " + m_prefix + text);
}

std::string timeStamp()
{
    using namespace std::chrono;
    // The clock is read once for both parts. With a second reading, the milliseconds of one second
    // could be printed beside the next.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order. Both fill the caller's own
    // structure instead of one shared by the whole process.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace qm37::sim
