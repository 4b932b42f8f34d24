// SPDX-License-Identifier: GPL-3.0-or-later
// A real Prometheus, in the test's own loopback network, scrapes the
// endpoint every second: what it stores is what the endpoint served, and it
// sees the values change.
#include "faces/metrics/MetricsServer.h"
#include "faces/metrics/ThermostatMetrics.h"

#include "tests/support/Prometheus.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace qm37::metrics
{
namespace
{

TEST(PrometheusScrapeTest, WhatTheEndpointServesIsWhatPrometheusStores)
{
    ThermostatMetrics state;
    state.unit = "unit_1";
    state.version = "1.0";
    state.onDifference = 5;
    state.lastReading = ThermostatMetrics::Reading{71.6, 50.0, std::chrono::system_clock::now()};
    state.fanOn = true;
    MetricsServer server([&state] { return metricsText(state); });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    test::PrometheusServer prometheus(server.port());
    ASSERT_TRUE(prometheus.ready()) << prometheus.failure().toStdString();

    const auto up = prometheus.waitForSamples("up{job=\"qm37\"} == 1");
    ASSERT_TRUE(up) << "the endpoint was never scraped: " << prometheus.failure().toStdString();
    const auto sensor1 = prometheus.query("qm37_temperature_celsius{sensor=\"1\"}");
    ASSERT_TRUE(sensor1 && sensor1->size() == 1);
    EXPECT_DOUBLE_EQ(sensor1->front().value, 22.0);
    EXPECT_EQ(sensor1->front().labels.value("unit"), "unit_1");
    const auto fan = prometheus.query("qm37_output_on{output=\"fan\"}");
    ASSERT_TRUE(fan && fan->size() == 1);
    EXPECT_EQ(fan->front().value, 1.0);

    // A later scrape serves the state as it is then.
    state.fanOn = false;
    state.countFailure(ReadingFailure::TimedOut);
    EXPECT_TRUE(prometheus.waitForSamples("qm37_output_on{output=\"fan\"} == 0 and on() "
                                          "qm37_reading_failures_total{cause=\"timed_out\"} == 1"));
    const auto failures = prometheus.query("qm37_reading_failures_total");
    ASSERT_TRUE(failures);
    EXPECT_EQ(failures->size(), kReadingFailureCauses);
}

} // namespace
} // namespace qm37::metrics
