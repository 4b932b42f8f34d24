// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/headless/LineWriter.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

// How long the destructor waits for lines still queued.
constexpr std::chrono::milliseconds kCloseWait(20);

// Writes all of text unless the descriptor fails; a descriptor another
// holder made non-blocking is waited on rather than spun on.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
#ifdef _WIN32
        const int n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
#endif
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
#ifndef _WIN32
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
            continue;
        }
#endif
        return; // the reader has gone, or the descriptor is unusable
    }
}

} // namespace

struct LineWriter::State {
    State(int descriptor, std::size_t limit, DroppedNote dropNote)
        : fd(descriptor), capacity(limit), note(std::move(dropNote))
    {
    }

    const int fd;
    const std::size_t capacity;
    const DroppedNote note;

    std::mutex mutex;
    std::condition_variable work;    // lines queued, or stopping
    std::condition_variable written; // the queue emptied, or the thread ended
    std::deque<std::string> queue;
    std::size_t queued = 0;       // bytes in queue
    std::uint64_t dropping = 0;   // lines dropped since the queue last emptied
    std::uint64_t droppedAll = 0; // lines dropped in all
    bool writing = false;
    bool stopping = false;
    bool ended = false;

    bool idle() const { return queue.empty() && !writing && dropping == 0; }
};

LineWriter::LineWriter(int fd, std::size_t capacity, DroppedNote note)
    : m_state(std::make_shared<State>(fd, capacity, std::move(note)))
{
    m_thread = std::thread(&LineWriter::serve, m_state);
}

LineWriter::~LineWriter()
{
    {
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        m_state->work.notify_one();
        m_state->written.wait_for(lock, kCloseWait, [this] { return m_state->ended; });
        if (!m_state->ended) {
            // Stuck in a write nobody takes: it must not hold the process.
            // It keeps the state alive until it ends, with the process.
            lock.unlock();
            m_thread.detach();
            return;
        }
    }
    m_thread.join();
}

void LineWriter::write(std::string text)
{
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    // Once one line is dropped, the rest are too until the queue has been
    // written out, so the note stands where the missing lines would.
    if (s.dropping > 0 || s.queued + text.size() > s.capacity) {
        ++s.dropping;
        ++s.droppedAll;
        return;
    }
    s.queued += text.size();
    s.queue.push_back(std::move(text));
    s.work.notify_one();
}

bool LineWriter::flush(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->written.wait_for(lock, wait, [this] { return m_state->idle(); });
}

std::uint64_t LineWriter::dropped() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->droppedAll;
}

void LineWriter::serve(const std::shared_ptr<State>& state)
{
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.work.wait(lock, [&s] { return !s.queue.empty() || s.dropping > 0 || s.stopping; });
        std::string text;
        std::uint64_t missing = 0;
        if (!s.queue.empty()) {
            text = std::move(s.queue.front());
            s.queue.pop_front();
            s.queued -= text.size();
        } else if (s.dropping > 0) {
            // Caught up: say what is missing, before any line that follows.
            missing = std::exchange(s.dropping, 0);
        } else {
            break; // stopping, with nothing left
        }
        s.writing = true;
        lock.unlock();
        if (missing > 0 && s.note)
            text = s.note(missing);
        writeAll(s.fd, text);
        lock.lock();
        s.writing = false;
        if (s.idle())
            s.written.notify_all();
    }
    s.ended = true;
    s.written.notify_all();
}

} // namespace qm37
