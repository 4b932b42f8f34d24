// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP exchange: a request, the redirects it leads to and the answers,
// over a connection that is kept from one exchange to the next when the unit
// offers it. Event-driven: start() returns at once, the exchange goes on as
// the socket and its timers report, and it tells what happens through
// signals on its own thread, ending every start() with exactly one
// finished(). Incoming bytes are parsed in slices, so the event loop keeps
// running however much arrives.
#pragma once

#include "core/http/HttpRequest.h"
#include "core/http/HttpTarget.h"
#include "engine/http/ResponseParser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;
class QTimer;

namespace qm37
{

class TcpEndWatch;

class HttpExchange : public QObject
{
    Q_OBJECT

  public:
    // The status of every failure of the exchange's own (no connection, no
    // usable answer, a limit reached, aborted).
    static constexpr int kFailureStatus = 404;
    // The error code of an exchange that was aborted, or that ended because
    // an answer could not be used.
    static constexpr quint16 kAbortedErrCode = 3;
    static constexpr int kMaxRedirects = 20;
    // The unit's document is about 150 bytes.
    static constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;
    // The longest the exchange may go without any progress.
    static constexpr std::chrono::milliseconds kSilenceLimit{30000};
    // The longest one exchange may take in all, redirects included, however
    // steadily the unit trickles its answer.
    static constexpr std::chrono::milliseconds kTotalLimit{60000};

    struct Request {
        QString url;
        // A proxy is used only when its host is set (see HttpTarget).
        QString proxy;
        QString proxyPort;
        // The header's settings; method, target, Host line and length are
        // filled in for each request sent.
        HttpRequest header;
        QByteArray body; // sent with the POST; redirects are GETs without it
        bool followRelocation = true;
        std::chrono::milliseconds silenceLimit = kSilenceLimit;
        std::chrono::milliseconds totalLimit = kTotalLimit;
        qint64 maxDocumentBytes = kMaxDocumentBytes;
    };

    // Why abort() ends the exchange; the status is kFailureStatus and the
    // error code kAbortedErrCode in every case.
    enum class AbortCause {
        Requested,     // by whoever runs the exchange
        DocumentCut,   // the body could not be stored whole
        HandlerFailed, // a handler of one of the signals failed
    };

    // Each new connection's socket comes from createSocket (a plain
    // QTcpSocket when it is empty); the exchange takes it over.
    explicit HttpExchange(std::function<QTcpSocket*()> createSocket = {},
                          QObject* parent = nullptr);
    ~HttpExchange() override;

    // Starts the POST of request. Only when running() is false.
    void start(Request request);
    // Ends the running exchange as failed, with reason as its reason phrase.
    // A document whose begin is being reported is ended too, unless its own
    // handler failed (then it never began). Does nothing when none runs.
    void abort(const QString& reason, AbortCause cause = AbortCause::Requested);

    bool running() const
    {
        return m_state != State::Idle && m_state != State::Succeeded && m_state != State::Failed;
    }
    bool failed() const { return m_failure.has_value(); }
    // 0 when the exchange ran to its end, whatever the status.
    quint16 errCode() const { return m_failure ? m_failure->errCode : 0; }

    // The current answer: updated as it arrives, and kept after the end.
    int statusCode() const { return m_failure ? kFailureStatus : m_parser->head().status; }
    QString reasonPhrase() const { return m_failure ? m_failure->reason : m_parser->head().reason; }
    // -1 when none is declared.
    qint64 contentLength() const { return m_parser->head().contentLength; }
    // Without surrounding blanks, in lower case.
    QString contentType() const { return m_parser->head().contentType; }
    QString docName() const { return m_docName; }
    QString location() const { return m_location; } // the URL being fetched
    // Whether the last answer brought any body bytes.
    bool documentReceived() const { return m_parser->bodySize() > 0; }
    // Whether the exchange failed because a body could not be taken whole.
    bool documentCut() const { return m_failure && m_failure->documentCut; }

  signals:
    // Each line of a request before it is sent, the last one empty. Handlers
    // (connected directly) may change the line that is sent.
    void requestLine(QString& line);
    void documentBegin();
    void bodyData(QByteArrayView piece);
    void documentEnd();
    void finished(int statusCode, const QString& reasonPhrase, quint16 errCode);

  private:
    enum class State {
        Idle,                 // nothing started yet
        Connecting,           // a new connection is being made
        AwaitingAnswer,       // the request is out, nothing of the answer yet
        AwaitingAnswerOnKept, // likewise, on a connection kept from before
        Receiving,            // the answer is arriving, no document is open
        OpeningDocument,      // documentBegin() is being reported
        InDocument,           // a body has begun; documentEnd() is owed
        Succeeded,
        Failed,
    };
    struct Failure {
        QString reason;
        quint16 errCode = 0;
        bool documentCut = false;
    };

    bool receiving() const { return running() && m_state != State::Connecting; }
    void startRequest(const QString& url, HttpRequest::Method method);
    void newParser();
    void openConnection();
    void sendRequest(State awaiting);
    void processIncoming();
    bool parse(const QByteArray& data);
    bool bodyPiece(QByteArrayView piece);
    void endOfStream();
    void responseComplete();

    void onConnected();
    void onSocketError();
    void onDisconnected();
    void progress();
    // Fails the exchange once either limit is reached, else sets the timer
    // for the nearer one (armLimits).
    void checkLimits();
    void armLimits();
    qint64 limitLeft() const; // ms to the nearer limit

    void fail(const QString& reason, quint16 errCode, bool documentCut = false);
    void end(State outcome);
    void closeDocument();
    void dropConnection();

    std::function<QTcpSocket*()> m_createSocket;
    // The silence limit counts from the last progress, the total limit from
    // the start; one timer watches both.
    QTimer* m_limitTimer;
    QElapsedTimer m_sinceProgress;
    QElapsedTimer m_sinceStart;
    QTimer* m_resumeTimer; // goes on with incoming bytes after a pause

    State m_state = State::Idle;
    Request m_request;
    HttpRequest::Method m_method = HttpRequest::Method::Post;
    HttpTarget m_target;
    // What m_target was read from, and the document name its path gives.
    struct TargetSource {
        QString url;
        QString proxy;
        QString proxyPort;
        friend bool operator==(const TargetSource&, const TargetSource&) = default;
    };
    std::optional<TargetSource> m_targetSource;
    QString m_targetDocName;
    int m_redirects = 0;
    QString m_location;
    QString m_docName;
    // The last header sent, its lines and their bytes.
    std::optional<HttpRequest> m_sentHeader;
    QStringList m_sentLines;
    QList<QByteArray> m_sentBytes;
    std::unique_ptr<ResponseParser> m_parser;
    std::optional<Failure> m_failure;

    // The connection; kept between exchanges when the unit offers it, and
    // then found again by its key.
    QTcpSocket* m_socket = nullptr;
    std::unique_ptr<TcpEndWatch> m_endWatch; // tells a reset from a close
    std::string m_socketKey;
};

} // namespace qm37
