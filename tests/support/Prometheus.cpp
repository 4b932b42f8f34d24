// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Prometheus.h"

#include "tests/support/FreePort.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Isolation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <fstream>

namespace qm37::test
{

namespace
{

} // namespace

// Runs promtool and a Prometheus server as child processes and reads the server's answers over a
// small HTTP client. The constructor writes the configuration, starts the server and polls it
// until it reports ready; any failure on the way leaves m_ready false and a reason in m_failure.
// Queries build on each other: waitForSamples() repeats query(), which parses what get() fetches.
// The waits in get() keep the event loop turning, so a scrape target living in the test's own
// thread can answer meanwhile.
PromtoolVerdict promtoolCheckMetrics(const std::string& text)
{
    QProcess promtool;
    // Findings on standard error end up in the same output as the rest.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    PromtoolVerdict verdict;
    if (!promtool.waitForStarted(kHangGuardMs)) {
        verdict.output = QStringLiteral("promtool cannot start (tools/install-deps --test "
                                        "installs Debian's prometheus): ") +
                         promtool.errorString();
        return verdict;
    }
    promtool.write(text.data(), qint64(text.size()));
    // promtool reads standard input to its end, so without this it would wait for more text.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(kHangGuardMs)) {
        promtool.kill();
        promtool.waitForFinished();
        verdict.output = QStringLiteral("promtool did not finish");
        return verdict;
    }
    // A crash gives -1, the same value as when promtool could not start or finish, so 0 and above
    // are promtool's own exit codes.
    verdict.exitCode = promtool.exitStatus() == QProcess::NormalExit ? promtool.exitCode() : -1;
    verdict.output = QString::fromUtf8(promtool.readAll());
    return verdict;
}

PrometheusServer::PrometheusServer(quint16 targetPort, const QString& scrapeInterval)
{
    // Prometheus reaches out only to its targets, but whatever it does stays
    // in a network with nothing beyond this machine.
    if (!networkIsLoopbackOnly()) {
        m_failure = QString::fromStdString(isolationAdvice());
        return;
    }
    m_webPort = freeLoopbackPort();
    const QString config = QString::fromStdString(m_dir.file("prometheus.yml").string());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Prometheus reads it. The timeout equals the interval because Prometheus rejects a
    // timeout longer than the interval.
    std::ofstream(config.toStdString())
        << "global:\n"
        << "  scrape_interval: " << scrapeInterval.toStdString()
        << "\n  scrape_timeout: " << scrapeInterval.toStdString() << "\n"
        << "scrape_configs:\n"
        << "  - job_name: qm37\n"
        << "    static_configs:\n"
        << "      - targets: ['127.0.0.1:" << targetPort << "']\n";
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("prometheus"),
                    {"--config.file=" + config,
                     "--storage.tsdb.path=" + QString::fromStdString(m_dir.file("data").string()),
                     QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_webPort)});
    if (!m_process.waitForStarted(kHangGuardMs)) {
        m_failure = QStringLiteral("prometheus cannot start (tools/install-deps --test installs "
                                   "Debian's prometheus): ") +
                    m_process.errorString();
        return;
    }
    m_ready = QTest::qWaitFor(
        [this] {
            if (m_process.state() != QProcess::Running)
                return false;
            // Prometheus answers this address with 200 only once it can serve queries; get()
            // treats other statuses as no answer, so the polling goes on.
            if (get("/-/ready"))
                return true;
            QTest::qWait(100);
            return false;
        },
        kHangGuardMs);
    if (!m_ready)
        m_failure = QStringLiteral("prometheus did not become ready");
}

PrometheusServer::~PrometheusServer()
{
    // The process has to be gone before m_dir is destroyed, since its storage lies in there.
    stop();
}

void PrometheusServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks for an orderly shutdown first and kills only when that takes longer than the hang
    // guard.
    m_process.terminate();
    if (!m_process.waitForFinished(kHangGuardMs)) {
        m_process.kill();
        m_process.waitForFinished(kHangGuardMs);
    }
}

// Reading drains the process's output, so a second call shows only what was printed since the
// first.
QString PrometheusServer::failure()
{
    return m_failure + QStringLiteral("\nprometheus printed:\n") +
           QString::fromUtf8(m_process.readAll());
}

std::optional<QByteArray> PrometheusServer::get(const QByteArray& target) const
{
    QTcpSocket socket;
    // Nothing waits for the connection here: the socket keeps the request and sends it once
    // connected.
    socket.connectToHost(QHostAddress::LocalHost, m_webPort);
    // HTTP/1.0: the answer ends with the connection, never in chunks.
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // A refused connection ends in the same state as a finished answer, but leaves the answer
    // empty, which the status check below turns down.
    const bool ended = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kHangGuardMs);
    // Picks up bytes not yet read when the wait ended.
    answer += socket.readAll();
    if (!ended)
        return std::nullopt;
    const qsizetype end = answer.indexOf("\r\n\r\n");
    // In "HTTP/1.0 200 OK" the status starts at offset 9; taking four characters includes the
    // space after it.
    if (!answer.startsWith("HTTP/1.") || answer.mid(9, 4) != "200 " || end < 0)
        return std::nullopt;
    return answer.mid(end + 4);
}

std::optional<std::vector<PrometheusServer::Sample>>
PrometheusServer::query(const QString& promql) const
{
    // PromQL is full of characters with a meaning in a URL: up{job="qm37"} is sent as
    // up%7Bjob%3D%22qm37%22%7D.
    const auto body = get("/api/v1/query?query=" + QUrl::toPercentEncoding(promql));
    if (!body)
        return std::nullopt;
    // A body that is not JSON yields empty objects here, so the type check below rejects it along
    // with scalars and matrices.
    const QJsonObject data = QJsonDocument::fromJson(*body).object().value("data").toObject();
    if (data.value("resultType").toString() != "vector")
        return std::nullopt;
    // An empty vector is a valid answer and comes back as an empty list, not as nothing.
    std::vector<Sample> samples;
    for (const QJsonValue& result : data.value("result").toArray()) {
        Sample sample;
        const QJsonObject metric = result.toObject().value("metric").toObject();
        for (auto label = metric.begin(); label != metric.end(); ++label)
            sample.labels.insert(label.key(), label.value().toString());
        // [time, "value"]: the value as text, as Prometheus writes it.
        sample.value = result.toObject().value("value").toArray().at(1).toString().toDouble();
        samples.push_back(sample);
    }
    return samples;
}

std::optional<std::vector<PrometheusServer::Sample>>
PrometheusServer::waitForSamples(const QString& promql) const
{
    std::optional<std::vector<Sample>> samples;
    const bool found = QTest::qWaitFor(
        [&] {
            samples = query(promql);
            // An empty answer counts as none yet, as the series may not have been scraped so far.
            if (samples && samples->empty())
                samples.reset();
            // Pauses between queries with the event loop running, so scrapes can go on.
            if (!samples)
                QTest::qWait(200);
            return samples.has_value();
        },
        kHangGuardMs);
    return found ? samples : std::nullopt;
}

} // namespace qm37::test
