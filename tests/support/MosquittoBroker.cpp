// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MosquittoBroker.h"

#include "tests/support/FreePort.h"
#include "tests/support/HangGuard.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fstream>

namespace qm37::test
{

namespace
{

// Makes throwaway certificates with the openssl tool and runs a Mosquitto child process that can
// use them. Certificates come first: both authorities are created on construction, then server
// certificates are signed on request and their file paths handed to the broker through
// BrokerOptions. The broker's constructor only picks ports and writes files; start() launches the
// process and probes its ports until they accept connections. Ports and configuration outlive the
// process, so start() can follow stop() or kill() on the same object.
QString path(const std::filesystem::path& file)
{
    return QString::fromStdString(file.string());
}

} // namespace

TestCertificates::TestCertificates(std::filesystem::path folder) : m_folder(std::move(folder))
{
    m_ok = true;
    // Each authority signs itself with its own key, so a certificate from one does not verify
    // against the other. After a failure the && skips the remaining openssl run and m_ok stays
    // false.
    for (const char* name : {"ca", "other-ca"})
        m_ok = m_ok &&
               openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", QString("/CN=QM37 test %1").arg(name),
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign", "-keyout",
                        path(m_folder / (std::string(name) + ".key")), "-out",
                        path(m_folder / (std::string(name) + ".pem"))});
}

std::string TestCertificates::caFile(Authority authority) const
{
    return (m_folder / (authority == Authority::Ca ? "ca.pem" : "other-ca.pem")).string();
}

CertificateFiles TestCertificates::serverCertificate(Authority authority,
                                                     const std::vector<std::string>& names)
{
    // The counter gives each call its own file names and serial number: the first makes server1.*
    // with serial 1001, the second server2.* with 1002.
    const std::string stem = "server" + std::to_string(++m_issued);
    const std::string ca = authority == Authority::Ca ? "ca" : "other-ca";
    std::string alternatives;
    for (const std::string& name : names)
        alternatives += (alternatives.empty() ? "" : ",") + name;
    {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream extensions(m_folder / (stem + ".ext"));
        extensions << "subjectAltName=" << alternatives
                   << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    // The first run makes the key and the signing request, the second signs that request with the
    // authority's key. The extensions are given at signing because openssl x509 does not take them
    // over from a request by default.
    const bool made =
        openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-subj", "/CN=QM37 test broker", "-keyout",
                 path(m_folder / (stem + ".key")), "-out", path(m_folder / (stem + ".csr"))}) &&
        openssl({"x509", "-req", "-in", path(m_folder / (stem + ".csr")), "-CA",
                 path(m_folder / (ca + ".pem")), "-CAkey", path(m_folder / (ca + ".key")),
                 "-set_serial", QString::number(1000 + m_issued), "-days", "2", "-extfile",
                 path(m_folder / (stem + ".ext")), "-out", path(m_folder / (stem + ".pem"))});
    if (!made)
        return {};
    return {(m_folder / (stem + ".pem")).string(), (m_folder / (stem + ".key")).string()};
}

bool TestCertificates::openssl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", arguments);
    // The wait also fails when openssl could not be started. The exit code means something only
    // after a normal exit, so that is checked first.
    if (!process.waitForFinished(kHangGuardMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')),
                 process.readAll().constData());
        return false;
    }
    return true;
}

// A TLS port of 0 stands for no TLS listener, and listening() skips it.
MosquittoBroker::MosquittoBroker(std::filesystem::path folder, BrokerOptions options)
    : m_folder(std::move(folder)), m_port(freeLoopbackPort()),
      m_tlsPort(options.tls ? freeLoopbackPort() : 0)
{
    std::ofstream config(m_folder / "mosquitto.conf");
    // Kept as root when started as root (or as root of a user namespace,
    // where the usual switch to the mosquitto user is not possible), so it
    // reads the test's files.
    config << "user root\n"
           << "persistence false\n"
           << "per_listener_settings false\n"
           << "log_dest stderr\n"
           << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
           << "connection_messages true\n";
    if (options.users.empty()) {
        // Has to be said outright, as current Mosquitto refuses anonymous clients on a configured
        // listener by default.
        config << "allow_anonymous true\n";
    } else {
        const auto passwords = m_folder / "passwords";
        {
            // One "user:password" line each, so a user name must not contain a colon. The stream
            // has to be closed before mosquitto_passwd rewrites the file.
            std::ofstream plain(passwords);
            for (const auto& [user, password] : options.users)
                plain << user << ':' << password << '\n';
        }
        // Hashes the file in place: no password on a command line.
        QProcess hash;
        hash.start("mosquitto_passwd", {"-U", path(passwords)});
        if (!hash.waitForFinished(kHangGuardMs) || hash.exitCode() != 0)
            qWarning("mosquitto_passwd failed: %s", hash.readAllStandardError().constData());
        config << "allow_anonymous false\npassword_file " << passwords.string() << '\n';
    }
    // Mosquitto applies certfile and keyfile to the listener named last, so the plain listener has
    // to come before the TLS one.
    config << "listener " << m_port << " 127.0.0.1\n";
    if (options.tls)
        config << "listener " << m_tlsPort << " 127.0.0.1\n"
               << "certfile " << options.tls->certFile << '\n'
               << "keyfile " << options.tls->keyFile << '\n';
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // m_log grows only while an event loop or one of QProcess's wait functions runs.
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
}

MosquittoBroker::~MosquittoBroker()
{
    // Ends the process while m_log still exists, since the readyRead handler appends to it.
    kill();
}

bool MosquittoBroker::start()
{
    if (m_port == 0)
        return false;
    m_process.start("mosquitto", {"-c", path(m_folder / "mosquitto.conf")});
    if (!m_process.waitForStarted(kHangGuardMs))
        return false;
    // The wait also stops when the broker exits early, for example over a bad configuration; the
    // second state check turns that into false.
    return QTest::qWaitFor([this] { return m_process.state() != QProcess::Running || listening(); },
                           kHangGuardMs) &&
           m_process.state() == QProcess::Running;
}

bool MosquittoBroker::listening() const
{
    for (const quint16 port : {m_port, m_tlsPort}) {
        if (port == 0)
            continue;
        QTcpSocket probe;
        // A plain TCP connection is enough for both ports; no TLS handshake is tried.
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (!probe.waitForConnected(1000))
            return false;
    }
    return true;
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kHangGuardMs))
        kill();
}

void MosquittoBroker::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waits until the process is gone, so that its ports are free for another start().
    m_process.waitForFinished(kHangGuardMs);
}

} // namespace qm37::test
