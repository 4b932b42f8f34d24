// SPDX-License-Identifier: GPL-3.0-or-later
// What a face of QM37 wrote, line by line, compared byte for byte with a
// transcript kept in tests/transcripts/. QM37_UPDATE_TRANSCRIPTS=1 in the
// environment writes the transcript instead, for a change that is meant.
#pragma once

#include "tests/core/outputs/NetSnmpDecoder.h"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace qm37::test
{

class Transcript
{
  public:
    void line(const QString& text) { m_text += text.toStdString() + '\n'; }
    void lines(const QString& prefix, const QStringList& texts)
    {
        for (const QString& text : texts)
            line(prefix + text);
    }

    // A datagram as net-snmp reads it.
    void datagram(const std::string& bytes)
    {
        const auto message = decodeWithNetSnmp(bytes);
        if (!message) {
            line(QStringLiteral("datagram: not SNMP (%1 bytes)").arg(bytes.size()));
            return;
        }
        QString text = QStringLiteral("datagram: version %1, community \"%2\", PDU 0x%3, "
                                      "request-id %4")
                           .arg(message->version)
                           .arg(QString::fromStdString(message->community))
                           .arg(message->command, 0, 16)
                           .arg(message->requestId);
        for (const DecodedBinding& binding : message->bindings)
            text += QStringLiteral(", %1 = %2")
                        .arg(QString::fromStdString(binding.oid))
                        .arg(binding.integer);
        line(text);
    }

    const std::string& text() const { return m_text; }

    // Compares with the transcript file name (or writes it, see above).
    void check(const std::string& name) const
    {
        const std::string path = std::string(QM37_TRANSCRIPTS_DIR) + "/" + name;
        const char* update = std::getenv("QM37_UPDATE_TRANSCRIPTS");
        if (update && std::string(update) == "1") {
            std::ofstream(path, std::ios::binary) << m_text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "no transcript " << path
                        << " (QM37_UPDATE_TRANSCRIPTS=1 writes it from this run)";
        std::ostringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(m_text, expected.str()) << "differs from " << path;
    }

  private:
    std::string m_text;
};

} // namespace qm37::test
