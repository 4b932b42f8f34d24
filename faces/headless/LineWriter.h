// SPDX-License-Identifier: GPL-3.0-or-later
// Lines written to a descriptor by a thread of their own, so that whoever
// writes them never waits for the reader: a journal that stalls, a terminal
// that is paused, a pipe nobody reads. The descriptor is used as it was
// inherited, blocking: it is shared with the shell and whatever else holds
// it, so its flags are never changed.
//
// While the reader falls behind, lines wait in a buffer of a fixed size.
// When a line does not fit, it is dropped, and so is every further one until
// the buffer has been written out; then one line says how many were dropped.
// A write that fails (a reader gone: EPIPE) loses that line and nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qm37
{

class LineWriter
{
  public:
    // The line that says how many lines were dropped (with its line break).
    using DroppedNote = std::function<std::string(std::uint64_t dropped)>;

    // Writes to fd, keeping at most capacity bytes waiting. note is called
    // on the writer's thread.
    LineWriter(int fd, std::size_t capacity, DroppedNote note);
    // Waits briefly for what is still waiting to be written, then leaves the
    // thread behind if it is stuck in a write: it ends with the process.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Queues the text (whole lines, with their breaks) and returns at once.
    void write(std::string text);

    // Waits until everything queued so far has been written, or until the
    // wait is over; true when it has been.
    bool flush(std::chrono::milliseconds wait);

    // Lines dropped so far in all.
    std::uint64_t dropped() const;

  private:
    struct State;
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace qm37
