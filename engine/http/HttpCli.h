// The program's HTTP/1 client: one synchronous POST at a time to a plain
// "http://host[:port]/path" URL, waiting in a nested event loop so that the
// window stays usable, and reporting its progress through callbacks on the
// window thread (each request line, the beginning and end of each response
// body, the end of the exchange). Bodies stream straight into a device the
// caller supplies; a redirect is followed with a GET; a connection the unit
// offers to keep is used again for the next request to the same place.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QEventLoop;
class QTcpSocket;
class QTimer;

namespace qm37
{

struct HttpTarget;
class TcpEndWatch;

// A failed request; what() is the reason phrase the client reports.
class EHttpException : public std::runtime_error
{
  public:
    explicit EHttpException(const QString& reasonPhrase);
};

class HttpCli : public QObject
{
    Q_OBJECT

  public:
    // The rqType argument of onRequestDone.
    enum RequestType { RequestGet = 0, RequestPost = 1 };

    // onRequestDone's errCode when the exchange was aborted: by abort(), by
    // the application ending, by a failing callback or by a response the
    // client cannot use.
    static constexpr quint16 AbortedErrCode = 3;

    // The status a failure of the client's own reports (no answer, no
    // connection, aborted, a callback that failed).
    static constexpr int kFailureStatus = 404;

    // The largest response body the client takes; a larger one fails the
    // exchange. The unit's document is about 150 bytes.
    static constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;

    // The longest one exchange may take in all, however steadily the unit
    // trickles its answer.
    static constexpr std::chrono::milliseconds kMaxExchangeTime{60000};

    // How many redirects one request follows before it fails.
    static constexpr int MaxRedirects = 20;

    explicit HttpCli(QObject* parent = nullptr);
    ~HttpCli() override;

    void setUrl(const QString& url) { m_url = url; }
    QString url() const { return m_url; }
    // A proxy is used only when its host is set; the request then goes to
    // proxy:proxyPort with the whole URL as its target.
    void setProxy(const QString& host) { m_proxy = host; }
    QString proxy() const { return m_proxy; }
    void setProxyPort(const QString& port) { m_proxyPort = port; }
    QString proxyPort() const { return m_proxyPort; }
    // Value of the "Connection: " request line; none when empty.
    void setConnection(const QString& value) { m_connection = value; }
    // Value of the POST's "Content-Type: " line; none when empty.
    void setContentTypePost(const QString& value) { m_contentTypePost = value; }
    void setCookie(const QString& value) { m_cookie = value; }
    void setRequestVer(const QString& version) { m_requestVer = version; }
    void setFollowRelocation(bool follow) { m_followRelocation = follow; }
    // The request body; read from its start. Null means an empty body.
    void setSendStream(QIODevice* stream) { m_sendStream = stream; }
    QIODevice* sendStream() const { return m_sendStream; }
    // Where response bodies go as they arrive; null discards them. Usually
    // set by onDocBegin and cleared by onDocEnd.
    void setRcvdStream(QIODevice* stream) { m_rcvdStream = stream; }
    QIODevice* rcvdStream() const { return m_rcvdStream; }
    // The longest the exchange may go without any progress.
    void setTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    // The longest a whole exchange may take, redirects included.
    void setTotalTimeout(std::chrono::milliseconds limit) { m_totalTimeout = limit; }
    // The largest body of one response.
    void setMaxDocumentSize(qint64 bytes) { m_maxDocumentBytes = bytes; }
    qint64 maxDocumentSize() const { return m_maxDocumentBytes; }

    int statusCode() const { return m_statusCode; }
    QString reasonPhrase() const { return m_reasonPhrase; }
    // -1 when the response declares no length.
    qint64 contentLength() const { return m_contentLength; }
    // "Content-Type" without leading blanks, in lower case; empty when none.
    QString contentType() const { return m_contentType; }
    // Whether the last response of the exchange brought any body bytes (a
    // redirect's own body does not count for the response that follows).
    bool documentReceived() const { return m_bodyReceived; }
    // Whether the exchange failed because a body could not be stored whole:
    // it was larger than maxDocumentSize(), or the receive stream refused a
    // write (a full disk). What reached the stream is then only a part.
    bool documentCut() const { return m_documentCut; }
    QString docName() const { return m_docName; }
    // The URL being fetched: url(), or after a redirect its target.
    QString location() const { return m_location; }

    bool busy() const { return m_busy; }

    // Sends the request and waits, dispatching events, until the exchange has
    // ended. Returns for a final status below 400 and for 401 and 407; throws
    // EHttpException(reasonPhrase()) otherwise, or rethrows what a callback
    // threw. Refused with EHttpException while another post() is active.
    void post();

    // Ends the active exchange as "Connection aborted on request" (for a
    // window that closes while post() waits). Does nothing when idle.
    void abort();

    std::function<void(QObject* sender, QString& line)> onCommand;
    std::function<void(QObject* sender)> onDocBegin;
    std::function<void(QObject* sender)> onDocEnd;
    std::function<void(QObject* sender, int rqType, quint16 errCode)> onRequestDone;

  protected:
    // The connection of one exchange, a plain QTcpSocket owned by the client.
    // Virtual so that a harness can stand in for the unit without a network;
    // the client uses whatever it returns exactly as it uses its own.
    virtual QTcpSocket* createSocket();

  private:
    class ResponseParser;
    enum class Phase { Idle, Connecting, Receiving, Done };

    void startRequest(const QString& url, bool isPost);
    void openConnection();
    void sendRequest();
    void processIncoming();
    void scheduleProcessing();
    bool feedParser();
    void endOfStream();
    void responseComplete();
    void retryOnNewConnection();

    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onTimeout();
    void progress();

    bool bodyBytes(const char* data, qint64 size);

    void succeed();
    void fail(int status, const QString& reason, quint16 errCode);
    void callbackFailed();
    void endExchange(quint16 errCode);
    void closeDocument();
    void dropConnection();
    template <class Callback> bool invoke(Callback&& callback);

    // Settings.
    QString m_url;
    QString m_proxy;
    QString m_proxyPort = QStringLiteral("80");
    QString m_connection;
    QString m_contentTypePost;
    QString m_cookie;
    QString m_requestVer = QStringLiteral("1.0");
    bool m_followRelocation = true;
    QPointer<QIODevice> m_sendStream;
    QPointer<QIODevice> m_rcvdStream;
    std::chrono::milliseconds m_timeout{30000};
    std::chrono::milliseconds m_totalTimeout = kMaxExchangeTime;
    qint64 m_maxDocumentBytes = kMaxDocumentBytes;

    // Results.
    int m_statusCode = 0;
    QString m_reasonPhrase;
    qint64 m_contentLength = -1;
    QString m_contentType;
    QString m_docName;
    QString m_location;

    // The exchange in progress.
    bool m_busy = false;
    Phase m_phase = Phase::Idle;
    bool m_isPost = false;
    int m_redirects = 0;
    quint16 m_errCode = 0;
    bool m_failed = false;
    std::exception_ptr m_callbackError;
    QEventLoop* m_loop = nullptr;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_totalTimer = nullptr;
    std::unique_ptr<HttpTarget> m_target;

    // The current response.
    std::unique_ptr<ResponseParser> m_parser;
    QByteArray m_input;
    qint64 m_responseBytes = 0;
    bool m_docOpen = false;
    bool m_bodyReceived = false;
    qint64 m_bodyBytes = 0;
    bool m_documentCut = false;
    bool m_serverKeepsAlive = false;
    QString m_redirectTo;
    bool m_inParser = false;
    bool m_parserWantsMore = false; // its last put() asked for more bytes
    bool m_processingQueued = false;

    // The connection, kept between requests when the unit allows it.
    QTcpSocket* m_socket = nullptr;
    std::unique_ptr<TcpEndWatch> m_endWatch; // tells a reset from a close
    std::string m_socketKey;
    bool m_socketReusable = false;
    bool m_socketReused = false;
    bool m_retried = false;
    bool m_peerClosed = false;
};

} // namespace qm37
