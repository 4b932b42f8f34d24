// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http/HttpCli.h"

#include "core/platform/ExceptionText.h"

#include <QEventLoop>
#include <QTcpSocket>

#include <utility>

namespace qm37
{

namespace
{

const QString kAbortedOnRequest = QStringLiteral("Connection aborted on request");

} // namespace

EHttpException::EHttpException(const QString& reasonPhrase)
    : std::runtime_error(reasonPhrase.toStdString())
{
}

HttpCli::HttpCli(Events& events, QObject* parent)
    : QObject(parent), m_events(events),
      m_exchange(new HttpExchange([this] { return createSocket(); }, this))
{
    m_request.proxyPort = QStringLiteral("80");
    connect(m_exchange, &HttpExchange::requestLine, this,
            [this](QString& line) { deliver([&] { m_events.requestLine(line); }); });
    connect(m_exchange, &HttpExchange::documentBegin, this,
            [this] { deliver([this] { m_events.documentBegin(); }); });
    connect(m_exchange, &HttpExchange::bodyData, this, &HttpCli::storeBody);
    connect(m_exchange, &HttpExchange::documentEnd, this,
            [this] { deliver([this] { m_events.documentEnd(); }); });
}

HttpCli::~HttpCli()
{
    // Destroyed while post() waits: let it return without touching us.
    if (m_loop)
        m_loop->exit(0);
}

QTcpSocket* HttpCli::createSocket()
{
    return new QTcpSocket(this);
}

// An exception of the Events must not cross the exchange's signals: the
// first one ends the exchange, with its words as the reason, and post()
// rethrows it.
template <class Event> void HttpCli::deliver(Event&& event)
{
    try {
        event();
    } catch (...) {
        if (!m_eventsError)
            m_eventsError = std::current_exception();
        m_exchange->abort(QString::fromStdString(exceptionText(m_eventsError)),
                          HttpExchange::AbortCause::HandlerFailed);
    }
}

void HttpCli::storeBody(QByteArrayView piece)
{
    QIODevice* out = m_rcvdStream;
    if (!out)
        return;
    // A nearly full disk takes part of a write without an error; only the
    // next write says why.
    for (qint64 written = 0; written < piece.size();) {
        const qint64 n = out->write(piece.data() + written, piece.size() - written);
        if (n <= 0) {
            m_exchange->abort(
                QStringLiteral("Cannot store the document: %1").arg(out->errorString()),
                HttpExchange::AbortCause::DocumentCut);
            return;
        }
        written += n;
    }
}

void HttpCli::post()
{
    if (busy())
        throw EHttpException(QStringLiteral("Another HTTP request is still in progress"));

    HttpExchange::Request request = m_request;
    if (m_sendStream && m_sendStream->isOpen()) {
        if (!m_sendStream->isSequential())
            m_sendStream->seek(0);
        request.body = m_sendStream->readAll();
    }
    m_eventsError = nullptr;

    QEventLoop loop;
    m_loop = &loop;
    m_exchange->start(std::move(request));
    if (m_exchange->running()) {
        QPointer<HttpCli> alive(this);
        connect(m_exchange, &HttpExchange::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (!alive)
            throw EHttpException(kAbortedOnRequest);
        // Anything but the exchange's own end (QCoreApplication::exit, for
        // one) means the application is ending.
        m_exchange->abort(kAbortedOnRequest);
    }
    m_loop = nullptr;

    m_events.requestDone(m_exchange->errCode());
    if (m_eventsError)
        std::rethrow_exception(std::exchange(m_eventsError, nullptr));
    const int status = statusCode();
    if (m_exchange->failed() || (status >= 400 && status != 401 && status != 407))
        throw EHttpException(reasonPhrase());
}

void HttpCli::abort()
{
    m_exchange->abort(kAbortedOnRequest);
}

} // namespace qm37
