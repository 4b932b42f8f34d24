// SPDX-License-Identifier: GPL-3.0-or-later
// Real socket calls with one step made to fail on demand, and a record of the
// steps taken, for tests of UdpSocket and of what is built on it.
#pragma once

#include "core/platform/SocketCalls.h"
#include "core/platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm37::test
{

class FaultySocketCalls : public SocketCalls
{
  public:
    // Steps as they appear in steps(): "socket", "bind", "getsockname",
    // "broadcast", "nonblocking", "sendto", "shutdown", "close".
    void failStep(std::string step, int winsockError, int times = 1)
    {
        m_failStep = std::move(step);
        m_failError = winsockError;
        m_failTimes = times;
    }

    const std::vector<std::string>& steps() const { return m_steps; }
    int count(const std::string& step) const
    {
        int n = 0;
        for (const auto& s : m_steps)
            n += s == step;
        return n;
    }
    // Sockets created and not yet closed.
    int openHandles() const { return count("socket") - count("close") - m_failedCreates; }

    SocketStatus createUdpSocket(SocketHandle& handle) override
    {
        if (auto injected = take("socket")) {
            ++m_failedCreates;
            return *injected;
        }
        return SocketCalls::createUdpSocket(handle);
    }
    SocketStatus bind(SocketHandle h, const Ipv4Endpoint& local) override
    {
        if (auto injected = take("bind"))
            return *injected;
        return SocketCalls::bind(h, local);
    }
    SocketStatus localName(SocketHandle h, Ipv4Endpoint& bound) override
    {
        if (auto injected = take("getsockname"))
            return *injected;
        return SocketCalls::localName(h, bound);
    }
    SocketStatus enableBroadcast(SocketHandle h) override
    {
        if (auto injected = take("broadcast"))
            return *injected;
        return SocketCalls::enableBroadcast(h);
    }
    SocketStatus makeNonBlocking(SocketHandle h) override
    {
        if (auto injected = take("nonblocking"))
            return *injected;
        return SocketCalls::makeNonBlocking(h);
    }
    SocketStatus sendTo(SocketHandle h, const char* data, std::size_t size,
                        const Ipv4Endpoint& to) override
    {
        if (auto injected = take("sendto"))
            return *injected;
        return SocketCalls::sendTo(h, data, size, to);
    }
    SocketStatus shutdownSending(SocketHandle h) override
    {
        if (auto injected = take("shutdown"))
            return *injected;
        return SocketCalls::shutdownSending(h);
    }
    // The handle is really released even when the close is made to fail, as
    // the system does.
    SocketStatus close(SocketHandle h) override
    {
        auto injected = take("close");
        const SocketStatus real = SocketCalls::close(h);
        return injected ? *injected : real;
    }

  private:
    std::optional<SocketStatus> take(const std::string& step)
    {
        m_steps.push_back(step);
        if (step != m_failStep || m_failTimes == 0)
            return std::nullopt;
        --m_failTimes;
        return SocketStatus::failure(m_failError);
    }

    std::vector<std::string> m_steps;
    std::string m_failStep;
    int m_failError = 0;
    int m_failTimes = 0;
    int m_failedCreates = 0;
};

// A closed socket with every property back at its initial value: protocol
// "tcp", no address or port, local port "0" on 0.0.0.0.
inline void expectClosedAtDefaults(const UdpSocket& socket)
{
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(socket.proto(), "tcp");
    EXPECT_EQ(socket.addr(), "");
    EXPECT_EQ(socket.port(), "");
    EXPECT_EQ(socket.localPort(), "0");
    EXPECT_EQ(socket.localAddr(), "0.0.0.0");
}

} // namespace qm37::test
