// SPDX-License-Identifier: GPL-3.0-or-later
// A client of the metrics endpoint on a plain socket, in the test's thread:
// it sends exactly the bytes it is given, when it is told, and reads only
// when asked, so it can trickle a request or never read its answer. Its
// waits run the event loop, where the server under test lives.
#pragma once

#include "tests/support/HangGuard.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace qm37::test
{

class RawClient
{
  public:
    // Connects to 127.0.0.1:port. receiveBuffer, when given, is the socket's
    // receive buffer, kept small for a client that does not read.
    explicit RawClient(quint16 port, int receiveBuffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    // Sends every byte, the event loop running whenever the socket is full.
    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0)
                bytes.remove_prefix(std::size_t(sent));
            else if (sent < 0 && errno == EAGAIN)
                QTest::qWait(1);
            else
                return false;
        }
        return true;
    }

    // Takes what has arrived; notes the end of the connection (an orderly
    // close or a reset).
    void read()
    {
        char buffer[65536];
        while (!m_closed) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                m_received.append(buffer, std::size_t(got));
            else if (got < 0 && errno == EAGAIN)
                return;
            else
                m_closed = true;
        }
    }

    // Whether the server has ended the connection, from what has arrived.
    bool closed()
    {
        read();
        return m_closed;
    }

    // Reads until the server ends the connection; false when the hang guard
    // passes first.
    bool readToEnd(int millis = kHangGuardMs)
    {
        return QTest::qWaitFor([this] { return closed(); }, millis);
    }

    const std::string& received() const { return m_received; }

  private:
    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
};

// One request on a connection of its own, and everything the server sent.
inline std::string exchange(quint16 port, std::string_view request)
{
    RawClient client(port);
    if (!client.connected() || !client.send(request) || !client.readToEnd())
        return "(no answer: " + std::string(client.received()) + ")";
    return client.received();
}

} // namespace qm37::test
