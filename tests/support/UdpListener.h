// SPDX-License-Identifier: GPL-3.0-or-later
// A UDP listener for tests: binds a port (on 127.0.0.1, or on every address
// of a private network namespace to catch broadcasts) and hands back the
// datagrams that arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qm37::test
{

class UdpListener
{
  public:
    // port 0 picks a free port. anyAddress binds 0.0.0.0, which only tests
    // guarded by QM37_REQUIRE_PRIVATE_NETWORK may do.
    explicit UdpListener(uint16_t port = 0, bool anyAddress = false);
    // Binds this one dotted IPv4 address: only datagrams addressed to it
    // arrive.
    UdpListener(uint16_t port, const std::string& address);
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    uint16_t port() const { return m_port; }

    // The next datagram, or nothing when none arrives within the wait.
    std::optional<std::string>
    receive(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

  private:
    // A file descriptor, or a SOCKET on Windows.
    std::intptr_t m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace qm37::test
