// SPDX-License-Identifier: GPL-3.0-or-later
// Prometheus's text exposition format, version 0.0.4: each metric family
// with its "# HELP" and "# TYPE" lines, then its samples, one a line. Plain
// C++; what a scrape answers is built with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qm37::metrics
{

enum class MetricType { Counter, Gauge };

struct Label {
    std::string_view name;
    std::string_view value;
};

class Exposition
{
  public:
    // Starts a family: the samples that follow are of this family and carry
    // its name (no timestamp: Prometheus stamps them with the scrape's
    // time). Its HELP and TYPE lines come before its first sample; a family
    // without samples is left out whole.
    void family(std::string_view name, MetricType type, std::string_view help);

    // A sample with a measured value: at most 15 significant digits (all a
    // double holds reliably, so 21.999999999999996 reads 22), NaN, +Inf or
    // -Inf.
    void sample(std::initializer_list<Label> labels, double value);
    // A sample with a count: every digit, never an exponent.
    void sample(std::initializer_list<Label> labels, std::uint64_t value);

    const std::string& text() const { return m_text; }
    // The text written, leaving the writer empty.
    std::string take() { return std::exchange(m_text, {}); }

  private:
    void sampleName(std::initializer_list<Label> labels);

    std::string m_text;
    std::string m_name;
    // The current family's HELP and TYPE lines until its first sample.
    std::string m_head;
};

// A measured value as the format writes it.
std::string formatValue(double value);

} // namespace qm37::metrics
