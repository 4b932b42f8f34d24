// SPDX-License-Identifier: GPL-3.0-or-later
// The program's HTTP client, as the main form uses it: settings, one
// synchronous POST at a time that waits in a nested event loop (so the
// window stays usable), and callbacks on the window thread for each request
// line, the beginning and end of each response body and the end of the
// request. Bodies stream straight into a device the caller supplies. The
// exchange itself, with its redirects, kept connections and limits, is
// HttpExchange's.
#pragma once

#include "engine/http/HttpExchange.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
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
    // The rqType argument of onRequestDone.
    enum RequestType { RequestGet = 0, RequestPost = 1 };

    static constexpr qint64 kMaxDocumentBytes = HttpExchange::kMaxDocumentBytes;
    static constexpr int MaxRedirects = HttpExchange::kMaxRedirects;

    explicit HttpCli(QObject* parent = nullptr);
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
    // set by onDocBegin and cleared by onDocEnd.
    void setRcvdStream(QIODevice* stream) { m_rcvdStream = stream; }
    QIODevice* rcvdStream() const { return m_rcvdStream; }
    // The longest the exchange may go without any progress.
    void setTimeout(std::chrono::milliseconds limit) { m_request.silenceLimit = limit; }
    // The longest a whole exchange may take, redirects included.
    void setTotalTimeout(std::chrono::milliseconds limit) { m_request.totalLimit = limit; }
    // The largest body of one response.
    void setMaxDocumentSize(qint64 bytes) { m_request.maxDocumentBytes = bytes; }

    int statusCode() const { return m_exchange->statusCode(); }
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
    // The connection of one exchange, a plain QTcpSocket. Virtual so that a
    // harness can stand in for the unit without a network; the client uses
    // whatever it returns exactly as it uses its own.
    virtual QTcpSocket* createSocket();

  private:
    template <class Callback> void deliver(Callback&& callback);
    void storeBody(QByteArrayView piece);

    HttpExchange* m_exchange;
    HttpExchange::Request m_request;
    QPointer<QIODevice> m_sendStream;
    QPointer<QIODevice> m_rcvdStream;
    QEventLoop* m_loop = nullptr; // post()'s, while it waits
    std::exception_ptr m_callbackError;
};

} // namespace qm37
