// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the HTTP client's response handling, with the events and the
// stored-file writes it triggers. The input plays the unit:
//   byte 0      flags (see Flag below); otherwise the client is set up as a
//               reading sets it up
//   bytes 1-3   sizes of successive socket reads, cycled, each byte + 1
//   the rest    every byte the unit sends, one connection after the other
// A real HttpCli runs a real post() through its own event loop; only its
// socket is replaced by one that reaches no network and hands over the bytes
// read by read, as a socket would. Each body is stored by the reading
// cycle's own DocumentStore, in a scratch folder (the working directory
// here) that also holds a settings file.
//
// Properties: no crash and no bad memory access (ASan, UBSan); the events
// come as the client promises (request lines, then at most one body
// begin/end pair per request, then request done once, after the last end);
// every stored file has a plain, visible name that is never the settings
// file, and the settings file is never touched.
#include "core/reading/StoredDocument.h"
#include "engine/http/HttpCli.h"
#include "engine/http/ReadingRequest.h"
#include "engine/reading/DocumentStore.h"
#include "engine/reading/ReadingCycle.h"
#include "fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace
{

namespace fs = std::filesystem;
using qm37::fuzz::isPlainVisibleName;
using qm37::fuzz::isSettingsFileName;

enum Flag : std::uint8_t {
    kNoRelocation = 1,      // FollowRelocation off
    kRefuseReconnect = 2,   // every connection after the first is refused
    kBlockStoredName = 4,   // a folder stands where the stored file would go...
    kBlockDefaultName = 8,  // ...and one where the default file would go
    kStreamRequestBody = 16 // the POST carries a small body
};

constexpr char kSettingsName[] = "QM37ini.txt";
constexpr std::string_view kSettingsText = "[Settings]\r\nCommunity=sentinel\r\nPort=80\r\n";

// What the unit sends, shared by all the connections of one run.
struct UnitScript {
    std::string_view stream;
    std::size_t pos = 0;
    std::uint8_t readSizes[3] = {0, 0, 0};
    std::size_t reads = 0;
    int connections = 0;
    bool refuseReconnect = false;

    bool exhausted() const { return pos >= stream.size(); }
    std::string_view nextRead()
    {
        const std::size_t size = std::size_t{readSizes[reads++ % 3]} + 1;
        const std::string_view piece = stream.substr(pos, size);
        pos += piece.size();
        return piece;
    }
};

// A TCP socket without a network: connects at once (or is refused), takes
// what the client writes, and once a whole request header has arrived hands
// the unit's bytes to the client one read at a time. When the script runs
// out, the unit closes the connection.
class ScriptedSocket : public QTcpSocket
{
  public:
    ScriptedSocket(UnitScript& script, QObject* parent) : QTcpSocket(parent), m_script(script) {}

    void connectToHost(const QString&, quint16, OpenMode, NetworkLayerProtocol) override
    {
        const bool refused = m_script.refuseReconnect && m_script.connections > 0;
        ++m_script.connections;
        setSocketState(ConnectingState);
        later([this, refused] {
            if (refused) {
                setSocketState(UnconnectedState);
                setSocketError(ConnectionRefusedError);
                setErrorString(QStringLiteral("Connection refused"));
                emit errorOccurred(ConnectionRefusedError);
                return;
            }
            QIODevice::open(ReadWrite | Unbuffered);
            setSocketState(ConnectedState);
            emit connected();
        });
    }

    void disconnectFromHost() override { close(); }

    void close() override
    {
        if (isOpen())
            QIODevice::close();
        m_pending.clear();
        setSocketState(UnconnectedState);
    }

    qint64 bytesAvailable() const override { return m_pending.size(); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 size = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), static_cast<std::size_t>(size));
        m_pending.remove(0, size);
        return size;
    }

    qint64 writeData(const char* data, qint64 size) override
    {
        // The header may come alone or in one write with the body.
        m_request.append(data, size);
        if (!m_delivering && m_request.contains("\r\n\r\n")) {
            m_delivering = true;
            later([this] { deliver(); });
        }
        return size;
    }

  private:
    void deliver()
    {
        if (state() != ConnectedState)
            return;
        if (m_script.exhausted()) {
            setSocketError(RemoteHostClosedError);
            emit errorOccurred(RemoteHostClosedError);
            if (state() == ConnectedState) {
                setSocketState(UnconnectedState);
                emit disconnected();
            }
            return;
        }
        const std::string_view piece = m_script.nextRead();
        m_pending.append(piece.data(), static_cast<qsizetype>(piece.size()));
        emit readyRead();
        later([this] { deliver(); });
    }

    template <class Step> void later(Step step)
    {
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    }

    UnitScript& m_script;
    QByteArray m_request;
    QByteArray m_pending;
    bool m_delivering = false;
};

class ScriptedHttpCli : public qm37::HttpCli
{
  public:
    ScriptedHttpCli(UnitScript& script, Events& events) : HttpCli(events), m_script(script) {}

  protected:
    QTcpSocket* createSocket() override { return new ScriptedSocket(m_script, this); }

  private:
    UnitScript& m_script;
};

// Follows the events of one post() and checks their order.
class EventOrder
{
  public:
    void command(const QString& line)
    {
        QM37_FUZZ_CHECK(m_state != State::InDocument && m_state != State::Done);
        if (m_state != State::InRequest) {
            // The first line of a request: the POST, then a GET per redirect.
            QM37_FUZZ_CHECK(line.startsWith(m_requests == 0 ? QStringLiteral("POST ")
                                                            : QStringLiteral("GET ")));
            ++m_requests;
            m_documentsInRequest = 0;
            m_state = State::InRequest;
        }
        if (line.isEmpty())
            m_state = State::AfterRequest;
    }
    void docBegin()
    {
        QM37_FUZZ_CHECK(m_state == State::AfterRequest && m_documentsInRequest == 0);
        m_state = State::InDocument;
    }
    void docEnd()
    {
        QM37_FUZZ_CHECK(m_state == State::InDocument);
        ++m_documentsInRequest;
        m_state = State::AfterRequest;
    }
    void requestDone()
    {
        QM37_FUZZ_CHECK(m_state != State::InDocument && m_state != State::Done);
        m_state = State::Done;
    }
    bool done() const { return m_state == State::Done; }

  private:
    enum class State { Start, InRequest, AfterRequest, InDocument, Done };
    State m_state = State::Start;
    int m_requests = 0;
    int m_documentsInRequest = 0;
};

// QM37_FUZZ_TRACE=1 prints each event, to see what a seed does.
void trace(const QString& text)
{
    static const bool on = qEnvironmentVariableIsSet("QM37_FUZZ_TRACE");
    if (on)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

const fs::path& folder()
{
    static const fs::path path = qm37::fuzz::scratchFolder("http");
    return path;
}

// A folder standing where a file of this name would be stored.
void block(const std::string& name)
{
    std::error_code ec;
    fs::create_directory(folder() / name, ec);
}

void checkFolder()
{
    for (const auto& entry : fs::directory_iterator(folder())) {
        const std::string name = entry.path().filename().string();
        if (name == kSettingsName)
            continue;
        QM37_FUZZ_CHECK(isPlainVisibleName(name) && !isSettingsFileName(name));
    }
    const fs::path settings = folder() / kSettingsName;
    QM37_FUZZ_CHECK(fs::is_regular_file(settings));
    QM37_FUZZ_CHECK(qm37::fuzz::readWholeFile(settings) == kSettingsText);
}

// What the client tells, handled as the reading handles it: each body
// stored by the reading's own DocumentStore, with the order checked.
class FuzzEvents final : public qm37::HttpCli::Events
{
  public:
    FuzzEvents(std::uint8_t flags, EventOrder& order, qm37::DocumentStore& store)
        : m_flags(flags), m_order(order), m_store(store)
    {
    }
    qm37::HttpCli* client = nullptr;

    void requestLine(QString& line) override
    {
        trace("cmd> " + line);
        m_order.command(line);
    }
    void documentBegin() override
    {
        if (m_flags & kBlockStoredName)
            block(qm37::storedFileName(client->docName().toStdString(),
                                       client->contentType().toStdString()));
        if (m_flags & kBlockDefaultName)
            block(qm37::kDefaultStoredFileName);
        // Throws, as the reading's handler does, when no name can be
        // created; the client then ends the exchange without a document.
        client->setRcvdStream(m_store.begin(
            {client->contentType(), client->docName(), client->location(), client->url()},
            [](const QString& line) { trace(line); }));
        m_order.docBegin();
        const std::string name = m_store.fileName().toStdString();
        QM37_FUZZ_CHECK(isPlainVisibleName(name) && !isSettingsFileName(name));
    }
    void documentEnd() override
    {
        trace(QStringLiteral("end of document"));
        m_order.docEnd();
        if (client->rcvdStream()) {
            client->setRcvdStream(nullptr);
            m_store.end(client->documentCut());
        }
    }
    void requestDone(quint16 errCode) override
    {
        trace(QStringLiteral("request done: error %1, status %2 %3")
                  .arg(errCode)
                  .arg(client->statusCode())
                  .arg(client->reasonPhrase()));
        m_order.requestDone();
    }

  private:
    std::uint8_t m_flags;
    EventOrder& m_order;
    qm37::DocumentStore& m_store;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qm37::fuzz::writeWholeFile(folder() / kSettingsName, kSettingsText);
    // Documents are stored in the working directory, as the program stores them.
    fs::current_path(folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    UnitScript script;
    std::copy(data + 1, data + 4, script.readSizes);
    script.stream = std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4);
    script.refuseReconnect = (flags & kRefuseReconnect) != 0;

    EventOrder order;
    qm37::DocumentStore store(qm37::ReadingCycle::kDocumentShownBytes);
    {
        FuzzEvents events(flags, order, store);
        ScriptedHttpCli client(script, events);
        events.client = &client;
        QBuffer body;
        body.setData("reading=1");
        body.open(QIODevice::ReadOnly);
        qm37::setUpReadingRequest(client, (flags & kStreamRequestBody) ? &body : nullptr,
                                  QStringLiteral("127.0.0.1"), QStringLiteral("80"));
        client.setFollowRelocation((flags & kNoRelocation) == 0);

        try {
            client.post();
        } catch (const std::exception&) {
            // A failed request is an ordinary outcome here.
        }
        QM37_FUZZ_CHECK(order.done());
        QM37_FUZZ_CHECK(!client.busy());
    }
    // Queued steps of sockets that are gone are dropped with them.
    QCoreApplication::sendPostedEvents();
    store.end(false);
    checkFolder();
    qm37::fuzz::emptyFolder(folder(), kSettingsName);
    return 0;
}
