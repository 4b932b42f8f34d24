// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's console: what it does goes to one stream (outputs that
// change, documents served), what it refuses to another (requests and
// datagrams it ignores, and why). Every line starts with the local time; a
// unit among several puts its address after it.
#pragma once

#include <functional>
#include <string>

namespace qm37::sim
{

class SimConsole
{
  public:
    using Sink = std::function<void(const std::string& line)>;

    SimConsole(Sink out, Sink err);
    // Standard output and standard error, each line flushed at once so that
    // a terminal or a pipe sees it when it happens.
    static SimConsole standardStreams();

    // The same streams, each line with this after the time and a blank.
    SimConsole withPrefix(const std::string& prefix) const;

    void say(const std::string& text) const;
    void warn(const std::string& text) const;

  private:
    Sink m_out;
    Sink m_err;
    std::string m_prefix; // empty, or ending in a blank
};

// "14:03:27.512": hours, minutes, seconds and milliseconds, local time.
std::string timeStamp();

} // namespace qm37::sim
