// SPDX-License-Identifier: GPL-3.0-or-later
// The program's HTTP client: settings, and one synchronous POST at a time
// that waits in a nested event loop, so the application stays usable. Each
// request line, the beginning and end of each response body and the end of
// the request are told to the Events the client was made with, on the
// client's thread, as the exchange (HttpExchange) reports them: one
// translation on their way to the reading. Bodies stream straight into a
// device the Events supply.
//
// The unit that waits. While post() waits, events are dispatched, and this
// is what may happen meanwhile (each with the test that shows it, in
// tests/engine/http/):
// - A click, a timer's tick or any other event is handled at once, inside
//   the wait; the exchange goes on meanwhile, a large body in slices
//   (LargeBodyStreamsThroughWhileEventsRun; an output switched on request
//   while a document arrives: ReadingCycleTest's
//   ALargeTextDocumentIsToldInPartAndARequestMeanwhileGoesOutAtOnce).
// - A second post(), from such a handler, is refused at once with
//   EHttpException "Another HTTP request is still in progress", and the
//   first goes on (StaysResponsiveAndRefusesASecondRequestWhileWaiting). The
//   reading cycle refuses a second cycle before it reaches the client, and
//   logs the refusal (tests/engine: ReadingCycleTest's
//   AStartWhileOneWaitsIsRefusedAndLogged, ThermostatTest's
//   ATickWhileAReadingWaitsIsRefusedAndTheReadingCompletes).
// - abort() ends the exchange as "Connection aborted on request": a body
//   begun is ended (documentEnd), requestDone(3) follows and post() throws
//   (AbortDuringTheWait).
// - The client destroyed (its owner went): post() throws EHttpException
//   "Connection aborted on request" without touching it, and no event
//   follows (TheClientDestroyedDuringTheWait).
// - The application quitting (QCoreApplication::exit) ends the wait: the
//   exchange is aborted as above (ApplicationEndingDuringTheWaitAbortsTheRequest).
// - An exception from one of the Events ends the exchange with its words as
//   the reason, requestDone(3) follows, and post() rethrows it
//   (AnEventsExceptionEndsTheExchangeAndComesOutOfPost).
// The exchange itself, with its redirects, kept connections and limits, is
// HttpExchange's.
#pragma once

#include "engine/http/HttpExchange.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <stdexcept>

class QEventLoop;
class QTcpSocket;

namespace qm37
{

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
    // What the client tells of one request, in this order: each request
    // line before it is sent (a redirect's too), the last one empty; for each
    // response body that brings bytes, its begin and its end; then the end of
    // the request, once, with 0 when the exchange ran to its end whatever the
    // status, the socket error number, or 3 when it was aborted.
    class Events
    {
      public:
        // The line may be changed; the changed line is sent.
        virtual void requestLine(QString& line) = 0;
        virtual void documentBegin() = 0;
        virtual void documentEnd() = 0;
        virtual void requestDone(quint16 errCode) = 0;

      protected:
        ~Events() = default;
    };

    static constexpr qint64 kMaxDocumentBytes = HttpExchange::kMaxDocumentBytes;
    static constexpr int kMaxRedirects = HttpExchange::kMaxRedirects;

    explicit HttpCli(Events& events, QObject* parent = nullptr);
    ~HttpCli() override;

    void setUrl(const QString& url) { m_request.url = url; }
    QString url() const { return m_request.url; }
    // A proxy is used only when its host is set; the request then goes to
    // proxy:proxyPort with the whole URL as its target.
    void setProxy(const QString& host) { m_request.proxy = host; }
    void setProxyPort(const QString& port) { m_request.proxyPort = port; }
    // Value of the "Connection: " request line; none when empty.
    void setConnection(const QString& value) { m_request.header.connection = value.toStdString(); }
    // Value of the POST's "Content-Type: " line; none when empty.
    void setContentTypePost(const QString& value)
    {
        m_request.header.contentType = value.toStdString();
    }
    // Value of the "Cookie: " line; none when empty.
    void setCookie(const QString& value) { m_request.header.cookie = value.toStdString(); }
    void setRequestVer(const QString& version) { m_request.header.version = version.toStdString(); }
    void setFollowRelocation(bool follow) { m_request.followRelocation = follow; }
    // The request body, read from its start when it is open; none when null.
    void setSendStream(QIODevice* stream) { m_sendStream = stream; }
    // Where response bodies go as they arrive; null discards them. Usually
    // set at documentBegin and cleared at documentEnd.
    void setRcvdStream(QIODevice* stream) { m_rcvdStream = stream; }
    QIODevice* rcvdStream() const { return m_rcvdStream; }
    // The longest the exchange may go without any progress.
    void setTimeout(std::chrono::milliseconds limit) { m_request.silenceLimit = limit; }
    // The longest a whole exchange may take, redirects included.
    void setTotalTimeout(std::chrono::milliseconds limit) { m_request.totalLimit = limit; }
    // The largest body of one response.
    void setMaxDocumentSize(qint64 bytes) { m_request.maxDocumentBytes = bytes; }

    int statusCode() const { return m_exchange->statusCode(); }
    // As requestDone gives it; 0 before the first request ends.
    quint16 errCode() const { return m_exchange->errCode(); }
    QString reasonPhrase() const { return m_exchange->reasonPhrase(); }
    // -1 when the response declares no length.
    qint64 contentLength() const { return m_exchange->contentLength(); }
    // "Content-Type" without surrounding blanks, in lower case; empty when
    // none.
    QString contentType() const { return m_exchange->contentType(); }
    // Whether the last response of the exchange brought any body bytes (a
    // redirect's own body does not count for the response that follows).
    bool documentReceived() const { return m_exchange->documentReceived(); }
    // Whether the exchange failed because a body could not be stored whole:
    // it was larger than the limit, or the receive stream refused a write (a
    // full disk). What reached the stream is then only a part.
    bool documentCut() const { return m_exchange->documentCut(); }
    QString docName() const { return m_exchange->docName(); }
    // The URL being fetched: url(), or after a redirect its target.
    QString location() const { return m_exchange->location(); }

    bool busy() const { return m_loop != nullptr; }

    // Sends the request and waits, dispatching events, until the exchange has
    // ended (see above for what may happen meanwhile). Returns for a final
    // status below 400 and for 401 and 407; throws
    // EHttpException(reasonPhrase()) otherwise, or rethrows what one of the
    // Events threw. Refused with EHttpException while another post() is
    // active.
    void post();

    // Ends the active exchange as "Connection aborted on request" (for an
    // application that closes while post() waits). Does nothing when idle.
    void abort();

  protected:
    // The connection of one exchange, a plain QTcpSocket. Virtual so that a
    // harness can stand in for the unit without a network; the client uses
    // whatever it returns exactly as it uses its own.
    virtual QTcpSocket* createSocket();

  private:
    template <class Event> void deliver(Event&& event);
    void storeBody(QByteArrayView piece);

    Events& m_events;
    HttpExchange* m_exchange;
    HttpExchange::Request m_request;
    QPointer<QIODevice> m_sendStream;
    QPointer<QIODevice> m_rcvdStream;
    QEventLoop* m_loop = nullptr; // post()'s, while it waits
    std::exception_ptr m_eventsError;
};

} // namespace qm37
