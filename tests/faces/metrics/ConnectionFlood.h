// SPDX-License-Identifier: GPL-3.0-or-later
// A flood of connections to a metrics endpoint on 127.0.0.1: connections
// opened and dropped, 64 at a time, as fast as a thread of its own can, so
// that the flood does not take the test's event loop; none waits longer
// than 200 ms for the server.
#pragma once

#include "tests/support/HangGuard.h"

#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm37::test
{

class ConnectionFlood
{
  public:
    explicit ConnectionFlood(quint16 port)
        : m_thread([this, port] {
              while (!m_stop && m_connections < 10000) {
                  std::vector<int> held;
                  for (int i = 0; i < 64; ++i) {
                      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                      sockaddr_in to{};
                      to.sin_family = AF_INET;
                      to.sin_port = htons(port);
                      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                      pollfd ready{fd, POLLOUT, 0};
                      if (::poll(&ready, 1, 200) == 1)
                          ++m_connections;
                      held.push_back(fd);
                  }
                  for (const int fd : held)
                      ::close(fd);
              }
              m_done = true;
          })
    {
    }
    ~ConnectionFlood() { stop(); }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Stops it, the event loop running until it has (a server in this
    // thread must go on accepting meanwhile); the connections made.
    int stop()
    {
        m_stop = true;
        (void)QTest::qWaitFor([this] { return m_done.load(); }, kHangGuardMs);
        if (m_thread.joinable())
            m_thread.join();
        return m_connections;
    }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace qm37::test
