// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/metrics/Exposition.h"

#include <array>
#include <charconv>
#include <cmath>

namespace qm37::metrics
{

namespace
{

// HELP text escapes a backslash and a line feed; a label value a double
// quote as well.
void appendEscaped(std::string& out, std::string_view text, bool quoted)
{
    // One pass over the input, so the backslashes added here are not themselves escaped again.
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quoted)
            out += "\\\"";
        else
            out += c;
    }
}

} // namespace

std::string formatValue(double value)
{
    // std::to_chars would spell these nan and inf, so the format's own spellings are written
    // first.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Room enough: a sign, 15 digits, a point and an exponent such as e-308 come to 22 characters.
    std::array<char, 32> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::general, 15)
                         .ptr;
    return std::string(digits.data(), end);
}

void Exposition::family(std::string_view name, MetricType type, std::string_view help)
{
    m_name = name;
    // Assigning, not appending, drops the head of a previous family that never had a sample.
    m_head = "# HELP ";
    m_head += name;
    m_head += ' ';
    appendEscaped(m_head, help, false);
    m_head += "\n# TYPE ";
    m_head += name;
    m_head += type == MetricType::Counter ? " counter\n" : " gauge\n";
}

void Exposition::sampleName(std::initializer_list<Label> labels)
{
    // Empty after the family's first sample, so HELP and TYPE are written once.
    m_text += m_head;
    m_head.clear();
    m_text += m_name;
    if (labels.size() == 0) {
        m_text += ' ';
        return;
    }
    // The first label opens the brace and later ones follow a comma: unit a and sensor 1 give
    // {unit="a",sensor="1"} and a space before the value.
    char separator = '{';
    for (const Label& label : labels) {
        m_text += separator;
        m_text += label.name;
        m_text += "=\"";
        appendEscaped(m_text, label.value, true);
        m_text += '"';
        separator = ',';
    }
    m_text += "} ";
}

void Exposition::sample(std::initializer_list<Label> labels, double value)
{
    sampleName(labels);
    m_text += formatValue(value);
    m_text += '\n';
}

void Exposition::sample(std::initializer_list<Label> labels, std::uint64_t value)
{
    sampleName(labels);
    // The largest 64-bit count has 20 digits, so the conversion cannot run out of room.
    std::array<char, 24> digits;
    m_text.append(digits.data(),
                  std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr);
    m_text += '\n';
}

} // namespace qm37::metrics
