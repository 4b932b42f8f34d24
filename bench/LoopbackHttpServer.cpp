// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qm37::bench
{

namespace
{

constexpr size_t kBlock = 64 * 1024;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

} // namespace

// The caller owns the returned descriptor and must close it; on a failed connect it is closed
// here.
int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One send may take only part of the data, so the loop moves on by what was taken until nothing is
// left. MSG_NOSIGNAL makes a connection closed by the peer show up as a false return instead of a
// SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("LoopbackHttpServer: no socket");
    // Port 0 lets the system choose; getsockname then writes the chosen port back into addr, where
    // m_port is read from.
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("LoopbackHttpServer: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, because run() uses the listening socket at once.
    m_thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: run() polls m_listenFd until it sees m_stop, so the descriptor is closed
    // only after the join.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void LoopbackHttpServer::answer(std::string head, std::string body)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole Answer, so a pause or numbering set by an earlier call falls back to its
    // default.
    m_answer = {std::move(head), std::move(body), 0, {}};
}

void LoopbackHttpServer::answerTrickle(std::string head, std::string body,
                                       std::chrono::milliseconds pause)
{
    std::lock_guard lock(m_mutex);
    m_answer = {std::move(head), std::move(body), 0, {}, pause};
}

void LoopbackHttpServer::answerNumbered(std::string head, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_answer = {std::move(head), std::move(body), 0, {}};
    m_answer.numbered = true;
}

void LoopbackHttpServer::answerFill(std::string head, uint64_t bodyLength, std::string pattern)
{
    // Holds whole copies of pattern, so blocks sent back to back continue it without a seam: a
    // 3-byte pattern gives 21,846 copies, 65,538 bytes.
    std::string block;
    while (!pattern.empty() && block.size() < kBlock)
        block += pattern;
    std::lock_guard lock(m_mutex);
    m_answer = {std::move(head), {}, bodyLength, std::move(block)};
}

std::string LoopbackHttpServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

void LoopbackHttpServer::run()
{
    // Polls so that the destructor can stop the thread within a tenth of a
    // second without closing a descriptor another call is using.
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::serve(int fd)
{
    std::string request;
    char buffer[4096];
    // The head may arrive in pieces; searching everything gathered so far also finds an empty line
    // split between two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, size_t(n));
    }
    Answer answer;
    {
        // Copied under the lock, so that a slow send doesn't hold up the setters; a new answer
        // applies from the next connection.
        std::lock_guard lock(m_mutex);
        m_lastRequest = request;
        answer = m_answer;
    }
    if (answer.numbered) {
        char number[16];
        std::snprintf(number, sizeof number, "%08llu",
                      static_cast<unsigned long long>(m_served.load() + 1));
        // With 41 answers served, each run becomes 00000042. The length stays the same, so a
        // Content-Length given in head still holds.
        for (size_t at = 0; (at = answer.body.find("########", at)) != std::string::npos; at += 8)
            answer.body.replace(at, 8, number, 8);
    }
    // Nothing is added between the two, so head must bring its own closing empty line.
    std::string first = answer.head + answer.body;
    if (answer.bytePause.count() > 0) {
        // Each byte in a segment of its own, as soon as it is written.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        for (const char& byte : first) {
            if (!sendAll(fd, &byte, 1))
                return;
            std::this_thread::sleep_for(answer.bytePause);
        }
    } else if (!sendAll(fd, first.data(), first.size())) {
        return;
    }
    for (uint64_t left = answer.fillLength; left > 0;) {
        // The last piece is cut to what is left: 150,000 bytes from a 65,536-byte block go out as
        // 65,536, 65,536 and 18,928.
        const size_t n = size_t(std::min<uint64_t>(left, answer.fillBlock.size()));
        if (!sendAll(fd, answer.fillBlock.data(), n))
            return;
        left -= n;
    }
    // The whole request has been read, so closing sends FIN, not a reset that
    // could cut the answer short.
    ::shutdown(fd, SHUT_WR);
    // Reached only once the whole answer is handed to the socket; after an early return the next
    // numbered answer reuses the number.
    ++m_served;
}

} // namespace qm37::bench
