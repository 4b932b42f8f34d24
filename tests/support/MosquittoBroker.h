// SPDX-License-Identifier: GPL-3.0-or-later
// A real Mosquitto broker for tests, as a child process listening on
// 127.0.0.1 only, at free ports picked once so that it can be stopped,
// killed and started again on the same ports. No persistence: a restart
// forgets every retained message and session, as a broker restarted
// without it does. Optionally with users and passwords (hashed with
// mosquitto_passwd) and a TLS listener beside the plain one, with
// certificates made at test time by TestCertificates.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm37::test
{

// A certificate and its key, as files.
struct CertificateFiles {
    std::string certFile;
    std::string keyFile;
};

// Certificates made with openssl in a folder of the test's: two unrelated
// CAs, and server certificates signed by either for the names asked.
class TestCertificates
{
  public:
    enum class Authority { Ca, OtherCa };

    // Makes both CAs in folder; ok() says whether openssl did.
    explicit TestCertificates(std::filesystem::path folder);

    bool ok() const { return m_ok; }
    // The CA's certificate file, for a client's CA file.
    std::string caFile(Authority authority = Authority::Ca) const;

    // A server certificate signed by authority for the subject alternative
    // names given ("DNS:localhost", "IP:127.0.0.1"); empty files when
    // openssl failed.
    CertificateFiles serverCertificate(Authority authority, const std::vector<std::string>& names);

  private:
    bool openssl(const QStringList& arguments);

    std::filesystem::path m_folder;
    bool m_ok = false;
    int m_issued = 0;
};

struct BrokerOptions {
    // User name to password. Empty: anyone may connect without one.
    std::map<std::string, std::string> users;
    // A TLS listener with this certificate, beside the plain one.
    std::optional<CertificateFiles> tls;
};

class MosquittoBroker
{
  public:
    // Writes its configuration into folder and picks its ports; start()
    // starts it.
    MosquittoBroker(std::filesystem::path folder, BrokerOptions options = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits until it listens; false (with its log)
    // when it does not.
    bool start();
    // SIGTERM, as a service manager ends it.
    void stop();
    // SIGKILL: every connection ends without a word.
    void kill();

    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // What the broker wrote, for a failure's message.
    QString log() const { return QString::fromUtf8(m_log); }

  private:
    bool listening() const;

    std::filesystem::path m_folder;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace qm37::test
