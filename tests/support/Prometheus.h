// SPDX-License-Identifier: GPL-3.0-or-later
// Prometheus itself, for the tests of the metrics endpoint: promtool's check
// of an exposition text, and a real Prometheus server as a child process of
// the test, scraping one target on 127.0.0.1 every second, its web side on
// 127.0.0.1 at a free port, its storage in a temporary folder. It runs only
// where every network interface is loopback (inside tools/private-net), and
// is stopped when the object goes.
#pragma once

#include "tests/support/TempDir.h"

#include <QMap>
#include <QProcess>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace qm37::test
{

struct PromtoolVerdict {
    int exitCode = -1;
    // What promtool printed: its lint findings, or why it failed.
    QString output;
};

// `promtool check metrics` of an exposition text.
PromtoolVerdict promtoolCheckMetrics(const std::string& text);

class PrometheusServer
{
  public:
    struct Sample {
        QMap<QString, QString> labels; // __name__ among them
        double value = 0;
    };

    // Starts Prometheus scraping http://127.0.0.1:targetPort/metrics every
    // scrapeInterval, and waits until it says it is ready.
    explicit PrometheusServer(quint16 targetPort, const QString& scrapeInterval = "1s");
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    // Started and ready; otherwise failure() says why.
    bool ready() const { return m_ready; }
    // Why it is not ready, with what Prometheus printed.
    QString failure();

    // An instant query through the HTTP API (/api/v1/query); nothing when
    // the API did not answer with a vector.
    std::optional<std::vector<Sample>> query(const QString& promql) const;

    // Queries until the answer holds at least one sample, or the hang guard
    // passes (then nothing).
    std::optional<std::vector<Sample>> waitForSamples(const QString& promql) const;

    void stop();

  private:
    // GET target on the web port, with the event loop running meanwhile (so
    // a target in this thread is scraped); the body of a 200 answer.
    std::optional<QByteArray> get(const QByteArray& target) const;

    TempDir m_dir;
    QProcess m_process;
    quint16 m_webPort = 0;
    bool m_ready = false;
    QString m_failure;
};

} // namespace qm37::test
