// SPDX-License-Identifier: GPL-3.0-or-later
// An HTTP server for benchmarks, on 127.0.0.1 at a port the system picks,
// answering in a thread of its own with plain sockets, so that a client that
// blocks (a plain socket client) and one that runs an event loop (the
// program's HTTP client) talk to the same server. Every request (a head
// ended by an empty line, no body) gets the one configured answer, then the
// connection is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qm37::bench
{

class LoopbackHttpServer
{
  public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t port() const { return m_port; }

    // Answers with head followed by body.
    void answer(std::string head, std::string body);
    // Answers with head followed by bodyLength bytes repeating pattern,
    // written from one block so that the body never sits in memory whole.
    void answerFill(std::string head, uint64_t bodyLength, std::string pattern);
    // Answers with head followed by body, each run of eight '#' in body
    // replaced by the answer's number (from 1, eight digits): every answer
    // differs from the one before, in each line that has such a run, and is
    // as long.
    void answerNumbered(std::string head, std::string body);
    // Answers with head followed by body one byte at a time, pausing after
    // each: a unit that trickles its answer.
    void answerTrickle(std::string head, std::string body, std::chrono::milliseconds pause);

    // The bytes of the last request received.
    std::string lastRequest() const;
    uint64_t requestsServed() const { return m_served.load(); }

  private:
    struct Answer {
        std::string head;
        std::string body;
        uint64_t fillLength = 0;
        std::string fillBlock;
        std::chrono::milliseconds bytePause{0};
        bool numbered = false;
    };

    void run();
    void serve(int fd);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_served{0};
    mutable std::mutex m_mutex;
    Answer m_answer;
    std::string m_lastRequest;
    std::thread m_thread;
};

// A plain blocking TCP connection to 127.0.0.1:port; -1 when it fails.
int connectLoopback(uint16_t port);
// Sends all of bytes; false on failure.
bool sendAll(int fd, const char* data, size_t size);

} // namespace qm37::bench
