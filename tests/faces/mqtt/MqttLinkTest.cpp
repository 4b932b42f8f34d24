// SPDX-License-Identifier: GPL-3.0-or-later
// The link against a real Mosquitto broker on loopback, in a network
// namespace of the test's own: messages both ways, the will, the clean
// stop, reconnecting with its growing wait, a refused password, TLS, a
// session taken over, and an owner's thread that never waits for the
// network, not even for a name lookup.
#include "faces/mqtt/MqttLink.h"

#include "faces/mqtt/Backoff.h"

#include "tests/support/HangGuard.h"
#include "tests/support/Isolation.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm37::mqtt
{
namespace
{

using test::kHangGuardMs;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A gap on the owner's thread this long means it waited for something; a
// busy machine under the sanitizers stays far below it.
constexpr qint64 kResponsiveMs = 200;

// The defaulted comparison covers topic, payload and flag, so an expected message written as
// Received{...} has to match in all three.
struct Received {
    QString topic;
    QByteArray payload;
    bool retained;
    friend bool operator==(const Received&, const Received&) = default;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of Received.
// Without it a failed comparison would show raw bytes in place of the topic and payload.
void PrintTo(const Received& received, std::ostream* out)
{
    *out << received.topic.toStdString() << " " << received.payload.toStdString()
         << (received.retained ? " (retained)" : "");
}

// What a link signalled, in order, with when (on the owner's thread) it
// arrived.
class Recorder
{
  public:
    // text depends on the kind: the reason for lost and failed, the wait in milliseconds for
    // retrying, the client id for taken over, and empty for the others.
    struct Event {
        QString kind;
        QString text;
        qint64 atMs;
    };

    explicit Recorder(MqttLink& link)
    {
        // The clock starts before the signals are connected, since add() reads it. All times are
        // therefore counted from the recorder's construction.
        m_clock.start();
        QObject::connect(&link, &MqttLink::connected, [this] { add("connected"); });
        QObject::connect(&link, &MqttLink::connectionLost,
                         [this](const QString& reason) { add("lost", reason); });
        QObject::connect(&link, &MqttLink::connectionFailed,
                         [this](const QString& reason) { add("failed", reason); });
        // The wait is kept as text so that all events have one shape. Tests that compare waits
        // turn it back with toInt().
        QObject::connect(&link, &MqttLink::retrying,
                         [this](int delayMs) { add("retrying", QString::number(delayMs)); });
        QObject::connect(&link, &MqttLink::sessionTakenOver,
                         [this](const QString& id) { add("taken over", id); });
        QObject::connect(&link, &MqttLink::stopped, [this] { add("stopped"); });
        // Messages go into a list of their own, so kinds() shows just what happened to the
        // connection and can be compared whole, however many messages came in between.
        QObject::connect(&link, &MqttLink::messageReceived,
                         [this](const QString& topic, const QByteArray& payload, bool retained) {
                             m_received.push_back({topic, payload, retained});
                         });
    }

    QStringList kinds() const
    {
        QStringList kinds;
        for (const Event& event : m_events)
            kinds << event.kind;
        return kinds;
    }
    int count(const QString& kind) const { return int(kinds().count(kind)); }
    // Copies the matching events in order of arrival. front() on the result needs an event of that
    // kind, so tests wait for one first.
    std::vector<Event> of(const QString& kind) const
    {
        std::vector<Event> found;
        for (const Event& event : m_events)
            if (event.kind == kind)
                found.push_back(event);
        return found;
    }
    const std::vector<Event>& events() const { return m_events; }
    const std::vector<Received>& received() const { return m_received; }
    qint64 now() const { return m_clock.elapsed(); }

    bool waitFor(const QString& kind, int count = 1) const
    {
        // Events already recorded count too, so a second one is waited for with count 2. Running
        // the event loop is what lets the link's signals arrive on this thread; this-> is needed
        // because the parameter hides the method.
        return QTest::qWaitFor([&] { return this->count(kind) >= count; }, kHangGuardMs);
    }
    bool waitForMessages(std::size_t count) const
    {
        return QTest::qWaitFor([&] { return m_received.size() >= count; }, kHangGuardMs);
    }

  private:
    void add(const QString& kind, const QString& text = {})
    {
        m_events.push_back({kind, text, m_clock.elapsed()});
    }

    QElapsedTimer m_clock;
    std::vector<Event> m_events;
    std::vector<Received> m_received;
};

// Ticks every 10 ms on the owner's thread and keeps the longest gap.
class Ticker
{
  public:
    Ticker()
    {
        m_clock.start();
        // restart() gives the time since the last tick and begins the next gap. If the thread were
        // held for 300 ms, the tick after it would record about 300, well over kResponsiveMs. A
        // gap still open shows once the event loop runs again.
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longestGapMs = std::max(m_longestGapMs, m_clock.restart()); });
        m_timer.start(10);
    }
    qint64 longestGapMs() const { return m_longestGapMs; }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGapMs = 0;
};

// Between the link and the broker, so a test can cut the connection as a
// network would (the broker sees no DISCONNECT), or make the broker fall
// silent.
class Relay
{
  public:
    explicit Relay(quint16 brokerPort) : m_brokerPort(brokerPort)
    {
        // Port 0 lets the system choose, and port() tells the link where to connect. The relay
        // must therefore exist before the link is started.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }

    // Reset both sides, and take no connection again.
    void sever()
    {
        m_server.close();
        for (QTcpSocket* socket : {m_client.data(), m_upstream.data()})
            if (socket)
                socket->abort();
    }
    // Passes nothing more either way.
    void freeze() { m_frozen = true; }
    // Passes what the client sends, and nothing of the broker's.
    void muteBroker() { m_brokerMuted = true; }
    // Everything the client sent.
    const QByteArray& fromClient() const { return m_fromClient; }

  private:
    void accept()
    {
        m_client = m_server.nextPendingConnection();
        m_upstream = new QTcpSocket(m_client);
        m_upstream->connectToHost(QHostAddress::LocalHost, m_brokerPort);
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] { pass(m_client, m_upstream); });
        QObject::connect(m_upstream, &QTcpSocket::readyRead,
                         [this] { pass(m_upstream, m_client); });
        QObject::connect(m_upstream, &QTcpSocket::disconnected, m_client,
                         &QTcpSocket::disconnectFromHost);
        QObject::connect(m_client, &QTcpSocket::disconnected, m_upstream,
                         &QTcpSocket::disconnectFromHost);
    }
    void pass(QTcpSocket* from, QTcpSocket* to)
    {
        const QByteArray bytes = from->readAll();
        if (from == m_client)
            m_fromClient += bytes;
        if (!m_frozen && !(m_brokerMuted && from == m_upstream))
            to->write(bytes);
    }

    quint16 m_brokerPort;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    bool m_frozen = false;
    bool m_brokerMuted = false;
    QByteArray m_fromClient;
};

// Standard output and standard error of this process into a file, until
// restored.
class CapturedOutput
{
  public:
    explicit CapturedOutput(const std::string& file)
    {
        // Text still buffered from before belongs to the old output. Without the flush it would
        // land in the file once the descriptors are switched.
        std::fflush(stdout);
        std::fflush(stderr);
        // Copies of the two descriptors are the way back. Switching at this level catches what any
        // library in the process writes, not just what goes through the C++ streams.
        m_out = dup(STDOUT_FILENO);
        m_err = dup(STDERR_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        // Both outputs now hold the file open through their own descriptors, so this one is no
        // longer needed.
        close(fd);
    }
    ~CapturedOutput() { restore(); }
    void restore()
    {
        // A second call does nothing, so a test can restore early and the destructor may still run
        // after it.
        if (m_out < 0)
            return;
        // Flushed while the outputs still lead to the file, or the last text would escape the
        // search and appear on the terminal.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, STDOUT_FILENO);
        dup2(m_err, STDERR_FILENO);
        close(m_out);
        close(m_err);
        m_out = m_err = -1;
    }

  private:
    int m_out = -1;
    int m_err = -1;
};

const QString kAvailability = "qm37/n1/availability";

class MqttLinkTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::enterOwnNetwork()); }

    // Options for a plain connection with a retained "offline" as the will. Clients that run side
    // by side need different ids, because a broker ends the older session when an id connects
    // again.
    static MqttLinkOptions options(quint16 port, const QString& clientId = "qm37-n1")
    {
        MqttLinkOptions options;
        options.host = "127.0.0.1";
        options.port = port;
        options.clientId = clientId;
        options.will = {kAvailability, "offline", 1, true};
        return options;
    }

    // What a client connecting now receives on topicFilter: the retained
    // messages, with their flag.
    static std::vector<Received> retainedOn(quint16 port, const QString& topicFilter)
    {
        // A client of its own for each call, so everything it receives was on the broker before it
        // came. The subscription is given before start() and is made once connected.
        MqttLink link;
        Recorder recorder(link);
        link.subscribe(topicFilter, 1);
        link.start(options(port, "qm37-test-reader"));
        // Gives an empty list when the broker cannot be reached, which a check for a retained
        // message then reports as missing.
        if (!recorder.waitFor("connected"))
            return {};
        QTest::qWait(300); // retained messages come at once after the subscription
        return recorder.received();
    }

    std::filesystem::path folder(const std::string& name) const
    {
        const auto path = m_dir.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }

    test::TempDir m_dir;
};

// Sends one plain and one retained message to a client already subscribed, then asks again as a
// newcomer. The newcomer gets just the retained one, now with its flag set.
TEST_F(MqttLinkTest, MessagesBothWaysWithTheRetainedFlagAsReceived)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLink subscriber;
    Recorder heard(subscriber);
    subscriber.subscribe("qm37/t/#", 1);
    subscriber.start(options(broker.port(), "qm37-subscriber"));
    MqttLink publisher;
    Recorder said(publisher);
    publisher.start(options(broker.port(), "qm37-publisher"));
    // Both must be connected first: a message published before the subscriber is there would be
    // lost, or arrive later as a retained copy.
    ASSERT_TRUE(heard.waitFor("connected") && said.waitFor("connected"));

    publisher.publish({"qm37/t/live", "one", 1, false});
    publisher.publish({"qm37/t/kept", "two", 1, true});
    ASSERT_TRUE(heard.waitForMessages(2));
    // Live, both: a retained message reaches a subscriber already there as
    // any other.
    EXPECT_THAT(heard.received(), ElementsAre(Received{"qm37/t/live", "one", false},
                                              Received{"qm37/t/kept", "two", false}));
    EXPECT_THAT(retainedOn(broker.port(), "qm37/t/#"),
                ElementsAre(Received{"qm37/t/kept", "two", true}));
}

TEST_F(MqttLinkTest, TheWillReachesALaterSubscriberWhenTheConnectionIsCut)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLink watcher;
    Recorder watched(watcher);
    watcher.subscribe(kAvailability, 1);
    // The watcher goes to the broker directly, so that cutting the relay leaves it connected to
    // hear the will.
    watcher.start(options(broker.port(), "qm37-watcher"));
    ASSERT_TRUE(watched.waitFor("connected"));

    Relay relay(broker.port());
    MqttLink link;
    Recorder recorder(link);
    link.start(options(relay.port()));
    ASSERT_TRUE(recorder.waitFor("connected"));
    link.publish({kAvailability, "online", 1, true});
    // "online" must have reached the broker before the cut. The will then has something to
    // replace, and comes as the second message.
    ASSERT_TRUE(watched.waitForMessages(1));

    relay.sever();
    ASSERT_TRUE(watched.waitForMessages(2));
    // The same will seen twice: live to the watcher, without the flag, and as a retained copy to
    // the later reader, with it.
    EXPECT_EQ(watched.received()[1], (Received{kAvailability, "offline", false}));
    EXPECT_THAT(retainedOn(broker.port(), kAvailability),
                ElementsAre(Received{kAvailability, "offline", true}));
    // The link's own side of the cut: it has to notice the reset and report the loss.
    EXPECT_TRUE(recorder.waitFor("lost"));
}

// stop() is given a farewell to publish before it disconnects. The will carries a different
// payload here, so the messages heard tell which of the two the broker sent.
TEST_F(MqttLinkTest, ACleanStopLeavesItsLastMessageAndNoWill)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLink watcher;
    Recorder watched(watcher);
    watcher.subscribe(kAvailability, 1);
    watcher.start(options(broker.port(), "qm37-watcher"));
    ASSERT_TRUE(watched.waitFor("connected"));

    MqttLink link;
    Recorder recorder(link);
    MqttLinkOptions withWill = options(broker.port());
    withWill.will.payload = "lost"; // told apart from the last message
    link.start(withWill);
    ASSERT_TRUE(recorder.waitFor("connected"));
    link.publish({kAvailability, "online", 1, true});
    ASSERT_TRUE(watched.waitForMessages(1));

    link.stop({kAvailability, "offline", 1, true});
    ASSERT_TRUE(recorder.waitFor("stopped"));
    // The link reports stopped on its side, while the message still has to travel through the
    // broker to the watcher.
    ASSERT_TRUE(watched.waitForMessages(2));
    QTest::qWait(500); // a will would follow the connection's end at once
    EXPECT_THAT(watched.received(), ElementsAre(Received{kAvailability, "online", false},
                                                Received{kAvailability, "offline", false}));
    EXPECT_THAT(retainedOn(broker.port(), kAvailability),
                ElementsAre(Received{kAvailability, "offline", true}));
    // No "lost" between the two: an end that was asked for is not reported as a loss.
    EXPECT_THAT(recorder.kinds(), ElementsAre("connected", "stopped"));
}

TEST_F(MqttLinkTest, AStopWaitsNoMoreThanASecondForABrokerThatFellSilent)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Relay relay(broker.port());
    MqttLink link;
    Recorder recorder(link);
    link.start(options(relay.port()));
    ASSERT_TRUE(recorder.waitFor("connected"));

    // From here the farewell and its acknowledgement are dropped while the connection stays open.
    // The link cannot learn that anything is wrong and has to end by its own time limit.
    relay.freeze();
    // On the recorder's clock, the one the stopped event is stamped with, so the two can be
    // subtracted.
    const qint64 stopAt = recorder.now();
    link.stop({kAvailability, "offline", 1, true});
    ASSERT_TRUE(recorder.waitFor("stopped"));
    const qint64 waited = recorder.of("stopped").front().atMs - stopAt;
    EXPECT_GE(waited, 900) << "gave the broker its second";
    EXPECT_LT(waited, 2500) << "and no more";
}

// The keep-alive, looked after only when it is due: an idle connection
// sends its PINGREQ once a keep-alive has passed, and one whose broker
// fell silent (it still takes what it is sent) is given up once a PINGREQ
// goes unanswered as long again.
TEST_F(MqttLinkTest, AnIdleConnectionIsKeptAliveAndASilentOneGivenUp)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Relay relay(broker.port());
    MqttLinkOptions keptAlive = options(relay.port());
    keptAlive.keepAliveSeconds = 5; // libmosquitto's least
    MqttLink link;
    Recorder recorder(link);
    link.start(keptAlive);
    ASSERT_TRUE(recorder.waitFor("connected"));
    const QByteArray kPingRequest("\xC0\x00", 2);
    const qint64 connectedAt = recorder.now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.fromClient().endsWith(kPingRequest); }, 7000));
    EXPECT_GE(recorder.now() - connectedAt, 4000) << "not before the keep-alive has passed";
    EXPECT_THAT(recorder.kinds(), ElementsAre("connected"));

    relay.muteBroker();
    const qint64 mutedAt = recorder.now();
    ASSERT_TRUE(recorder.waitFor("lost"));
    EXPECT_LT(recorder.of("lost").front().atMs - mutedAt, 2 * 5000 + 2000);
}

// Kills the broker, lets one attempt fail, starts it again, and reads the waits and their order
// from the recorder. A message from another client then shows that the subscription was made anew.
TEST_F(MqttLinkTest, ReconnectsWithAWaitThatDoublesAndSubscribesAgain)
{
    test::MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLink link;
    Recorder recorder(link);
    link.subscribe("qm37/n1/mode/set", 1);
    link.start(options(broker.port()));
    ASSERT_TRUE(recorder.waitFor("connected"));

    broker.kill();
    // Into the connection the broker has just closed: the loss is reported
    // all the same.
    for (int i = 0; i < 5; ++i)
        link.publish({"qm37/n1/state", "{}", 1, true});
    // The second wait is announced after the first attempt has failed. The broker stays down until
    // then, so exactly one attempt is refused.
    ASSERT_TRUE(recorder.waitFor("retrying", 2));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(recorder.waitFor("connected", 2));

    EXPECT_THAT(recorder.kinds(),
                ElementsAre("connected", "lost", "retrying", "failed", "retrying", "connected"));
    const auto& events = recorder.events();
    EXPECT_THAT(events[1].text.toStdString(), AllOf(HasSubstr("127.0.0.1"), HasSubstr("lost")));
    EXPECT_THAT(events[3].text.toStdString(), HasSubstr("Connection refused"));
    // The first wait lies in the second from 1000 ms up to 2000 ms and the next is exactly twice
    // that: 1400 is followed by 2800.
    const int first = events[2].text.toInt();
    EXPECT_GE(first, 1000);
    EXPECT_LT(first, 2000);
    EXPECT_EQ(events[4].text.toInt(), 2 * first);
    // Each attempt came after its wait, not before.
    EXPECT_GE(events[3].atMs - events[2].atMs, first - 50);
    // The 50 ms allow for signals that reach this thread with different delays, which can make a
    // wait look a little shorter than it was.
    EXPECT_GE(events[5].atMs - events[4].atMs, 2 * first - 50);

    // The restarted broker knew nothing of the subscription.
    MqttLink hub;
    Recorder hubRecorder(hub);
    hub.start(options(broker.port(), "qm37-hub"));
    ASSERT_TRUE(hubRecorder.waitFor("connected"));
    // Not retained, so it arrives only if the link is subscribed at this moment.
    hub.publish({"qm37/n1/mode/set", "on", 1, false});
    ASSERT_TRUE(recorder.waitForMessages(1));
    EXPECT_EQ(recorder.received()[0], (Received{"qm37/n1/mode/set", "on", false}));
}

// Collects two refused attempts while standard output and error go to a file, then looks for the
// password in the events and in that file. A last link with the right password shows that nothing
// else stood in the way.
TEST_F(MqttLinkTest, ARefusedPasswordIsReportedOncePerAttemptAndShownNowhere)
{
    const QString secret = "Wr0ng-S3cret-7781";
    test::MosquittoBroker broker(folder("broker"), {{{"qm37", "right-password"}}, {}});
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLinkOptions wrong = options(broker.port());
    wrong.user = "qm37";
    wrong.password = secret;

    const std::string output = (m_dir.path() / "output").string();
    // Declared outside the block, because the recorder and the link end with it and the checks
    // follow after.
    std::vector<Recorder::Event> events;
    QStringList kinds;
    {
        // Checked once standard output is back, so a failure shows.
        CapturedOutput captured(output);
        MqttLink link;
        Recorder recorder(link);
        link.start(wrong);
        // The result is not checked here, since a message about it would go into the file. Had it
        // failed, the list of kinds below would differ.
        recorder.waitFor("retrying", 2);
        QTest::qWait(200); // no second report of the second attempt
        link.stop({kAvailability, "offline", 1, true});
        recorder.waitFor("stopped");
        captured.restore();
        // Copied after the output is back and before the recorder goes.
        events = recorder.events();
        kinds = recorder.kinds();
    }
    // Two attempts, each with one report and one wait. Stopping during the second wait ends it
    // without a third attempt.
    EXPECT_THAT(kinds, ElementsAre("failed", "retrying", "failed", "retrying", "stopped"));
    for (const auto& event : events) {
        if (event.kind == "failed") {
            // Mosquitto says 0x87, not authorised; others 0x86, bad user
            // name or password.
            EXPECT_THAT(event.text.toStdString(),
                        AllOf(HasSubstr("refused the connection"), ContainsRegex("0x8[67]")));
        }
    }
    for (const auto& event : events)
        EXPECT_FALSE(event.text.contains(secret)) << event.text.toStdString();
    std::ifstream in(output);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_THAT(written, Not(HasSubstr(secret.toStdString())));

    // The same options but for the password, so the refusals above were about the password and not
    // about the address or the user.
    MqttLinkOptions right = wrong;
    right.password = "right-password";
    MqttLink link;
    Recorder recorder(link);
    link.start(right);
    ASSERT_TRUE(recorder.waitFor("connected")) << recorder.kinds().join(", ").toStdString();
}

// Five brokers with different certificates, all met with the same CA file. Both the signer and the
// name must fit: the last row is refused because the certificate holds the name but the link was
// given the address.
TEST_F(MqttLinkTest, TlsTakesOnlyTheCasCertificateForTheHostAsWritten)
{
    using Authority = test::TestCertificates::Authority;
    test::TestCertificates certificates(folder("pki"));
    ASSERT_TRUE(certificates.ok());
    // Covers both ways of writing the host, so the first two rows differ in the host alone.
    const std::vector<std::string> local{"DNS:localhost", "IP:127.0.0.1"};
    // refused: why, when the certificate is not taken.
    struct Case {
        const char* what;
        Authority authority;
        std::vector<std::string> names;
        QString host;
        const char* refused;
    } cases[] = {
        {"the CA's certificate for the name", Authority::Ca, local, "localhost", nullptr},
        {"the CA's certificate for the address", Authority::Ca, local, "127.0.0.1", nullptr},
        {"another CA's certificate", Authority::OtherCa, local, "localhost",
         "certificate verify failed"},
        {"the CA's certificate for another name",
         Authority::Ca,
         {"DNS:other.invalid"},
         "localhost",
         "host name verification failed"},
        {"the CA's certificate for the name, reached by address",
         Authority::Ca,
         {"DNS:localhost"},
         "127.0.0.1",
         "host name verification failed"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made for each row from its authority and names. An empty file name means that it could
        // not be made, and the test stops before a broker is started with it.
        const auto server = certificates.serverCertificate(c.authority, c.names);
        ASSERT_FALSE(server.certFile.empty());
        test::MosquittoBroker broker(folder("broker" + std::to_string(++row)), {{}, server});
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        MqttLinkOptions tls = options(broker.tlsPort());
        tls.host = c.host;
        // The same CA in every row, so a certificate signed by the other one has nothing to vouch
        // for it.
        tls.caFile = QString::fromStdString(certificates.caFile(Authority::Ca));
        MqttLink link;
        Recorder recorder(link);
        link.start(tls);
        // A refusal is told with its retry: the two come one after the other.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return recorder.count("connected") + recorder.count("retrying") > 0; },
            kHangGuardMs))
            << recorder.kinds().join(", ").toStdString();
        // Rows without a reason must connect at the first attempt. The others must fail once, go
        // on to a wait, and name the host they were asked to reach.
        if (!c.refused) {
            EXPECT_THAT(recorder.kinds(), ElementsAre("connected"));
        } else {
            EXPECT_THAT(recorder.kinds(), ElementsAre("failed", "retrying"));
            EXPECT_THAT(recorder.of("failed").front().text.toStdString(),
                        AllOf(HasSubstr("TLS with " + c.host.toStdString()), HasSubstr(c.refused)));
        }
    }
}

// Debian 12's Mosquitto (2.0.11) closes the session another client took
// over without the DISCONNECT that says so (sent from 2.0.15 on), so a
// broker scripted byte by byte plays that part: it accepts each CONNECT and
// ends the first connection as a newer broker would.
TEST_F(MqttLinkTest, ASessionTakenOverIsSaidOnceAndNotFoughtFor)
{
    QTcpServer broker;
    ASSERT_TRUE(broker.listen(QHostAddress::LocalHost, 0));
    // The first entry is the session the test ends. The length tells later whether the link came
    // back.
    QList<QTcpSocket*> connections;
    QObject::connect(&broker, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = broker.nextPendingConnection();
        connections.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
            // CONNECT: CONNACK, session not present, success, no properties.
            if (socket->readAll().startsWith('\x10'))
                socket->write(QByteArray::fromHex("2003000000"));
        });
    });
    MqttLink link;
    Recorder recorder(link);
    link.start(options(broker.serverPort(), "qm37-twin"));
    ASSERT_TRUE(recorder.waitFor("connected"));

    // DISCONNECT, session taken over, no properties; then the close.
    connections.front()->write(QByteArray::fromHex("e0028e00"));
    // Closes once the bytes written above have gone out, so the reason reaches the link before the
    // end of the connection does.
    connections.front()->disconnectFromHost();
    ASSERT_TRUE(recorder.waitFor("taken over")) << recorder.kinds().join(", ").toStdString();
    // Longer than the first wait before a reconnect could be.
    QTest::qWait(Backoff::kMostFirstMs + 1000);
    // Neither "lost" nor "retrying": a takeover is a final state of its own, told once with the
    // client id.
    EXPECT_THAT(recorder.kinds(), ElementsAre("connected", "taken over"));
    EXPECT_EQ(recorder.of("taken over").front().text, "qm37-twin");
    EXPECT_EQ(connections.size(), 1);
}

// A name lookup that never gets an answer: a name server on loopback that
// says nothing, named in a resolv.conf of this test's own mount namespace.
TEST_F(MqttLinkTest, TheOwnersThreadNeverWaitsForANameLookup)
{
    // The bind mount below would otherwise replace resolv.conf for the whole system. A mount
    // namespace keeps it to this process.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // A new namespace may still share mount events with the one it came from. Making the whole
    // tree private keeps the bind mount from spreading back.
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string resolvConf = (m_dir.path() / "resolv.conf").string();
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // it is mounted. One try of 2 s keeps each lookup short enough to wait for.
    std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
    ASSERT_EQ(mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    QUdpSocket silentNameServer;
    ASSERT_TRUE(silentNameServer.bind(QHostAddress::LocalHost, 53));
    int queries = 0;
    QObject::connect(&silentNameServer, &QUdpSocket::readyRead, [&] {
        // readyRead may come once for several datagrams, so all that are waiting are taken. Each
        // counts as a query and gets no answer.
        while (silentNameServer.hasPendingDatagrams()) {
            silentNameServer.receiveDatagram();
            ++queries;
        }
    });

    Ticker ticker;
    // On the heap, so that the test can end it at a moment of its choosing and time its
    // destructor.
    auto link = std::make_unique<MqttLink>();
    Recorder recorder(*link);
    MqttLinkOptions byName = options(1883);
    byName.host = "broker.qm37.test";
    link->start(byName);
    ASSERT_TRUE(recorder.waitFor("failed"));
    // At least one query arrived, so the failure comes from the silent server and not from a
    // lookup that gave up without asking.
    EXPECT_GT(queries, 0);
    // The lookup's timeout is 2 s and the recorder's clock has run since just before the start. A
    // failure before 1500 ms would mean that nothing had been waited for.
    EXPECT_GE(recorder.of("failed").front().atMs, 1500) << "the lookup waited for its answer";
    EXPECT_THAT(recorder.of("failed").front().text.toStdString(),
                HasSubstr("broker.qm37.test cannot be looked up"));

    // The next attempt's lookup hangs too; a stop does not wait for it, nor
    // does the link's end.
    const int queriesBefore = queries;
    // A new query shows that the second attempt is now inside its lookup, which is when stopping
    // is hardest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queries > queriesBefore; }, kHangGuardMs));
    const qint64 stopAt = recorder.now();
    link->stop({kAvailability, "offline", 1, true});
    ASSERT_TRUE(recorder.waitFor("stopped"));
    // Far less than the 2 s the lookup still needs, and less than the second a connected link
    // gives its broker.
    EXPECT_LT(recorder.of("stopped").front().atMs - stopAt, kResponsiveMs);
    QElapsedTimer ending;
    ending.start();
    link.reset();
    EXPECT_LT(ending.elapsed(), kResponsiveMs);
    // Covers the whole test, including the first lookup, during which this thread should have gone
    // on ticking.
    EXPECT_LT(ticker.longestGapMs(), kResponsiveMs);
}

// The server accepts the connection and reads, but sends no CONNACK. The link stays between
// connected and failed while it is given a message and then stopped.
TEST_F(MqttLinkTest, TheOwnersThreadNeverWaitsForABrokerThatSaysNothing)
{
    QTcpServer silentBroker;
    ASSERT_TRUE(silentBroker.listen(QHostAddress::LocalHost, 0));
    QByteArray heard;
    QObject::connect(&silentBroker, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = silentBroker.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead,
                         [&heard, socket] { heard += socket->readAll(); });
    });

    Ticker ticker;
    MqttLink link;
    Recorder recorder(link);
    link.start(options(silentBroker.serverPort()));
    // Bytes at the server mean that the TCP connection stands and the link is now waiting for the
    // answer to its CONNECT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, kHangGuardMs));
    // The upper four bits of the first byte hold the packet type, and 0x10 there is CONNECT.
    EXPECT_EQ(heard.front() & 0xF0, 0x10) << "a CONNECT";
    // Published before there is a session, which must not hold up the caller either.
    link.publish({kAvailability, "online", 1, true});
    QTest::qWait(1000);
    link.stop({kAvailability, "offline", 1, true});
    ASSERT_TRUE(recorder.waitFor("stopped"));
    // The attempt was still open when it was stopped, so it is reported neither as connected nor
    // as failed.
    EXPECT_THAT(recorder.kinds(), ElementsAre("stopped"));
    EXPECT_LT(ticker.longestGapMs(), kResponsiveMs);
}

} // namespace
} // namespace qm37::mqtt
