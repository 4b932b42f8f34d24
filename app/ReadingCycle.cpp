// The reading cycle: asks the unit for its temperature document, shows what
// came back and hands the document to the extraction stage.
#include "app/QM37u1.h"

#include "engine/http/HttpCli.h"
#include "app/toolkit/Memo.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

namespace
{

// The most of a text document the document panel shows.
constexpr qint64 kDocumentShownBytes = 1024 * 1024;

// Clears the cycle-in-progress flag on every way out of a cycle.
class CycleGuard
{
  public:
    explicit CycleGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CycleGuard() { m_flag = false; }
    CycleGuard(const CycleGuard&) = delete;
    CycleGuard& operator=(const CycleGuard&) = delete;

  private:
    bool& m_flag;
};

} // namespace

void TQM37f1::ReadTtures()
{
    if (m_cycleInProgress) {
        // Refused before it touches anything; reported like a failed request.
        logPostFailure();
        return;
    }
    CycleGuard cycle(m_cycleInProgress);

    DisplayMemo->clearLines();
    DocumentMemo->clearLines();

    QBuffer requestBody;
    requestBody.open(QIODevice::ReadWrite);

    HttpCli1->setFollowRelocation(true);
    HttpCli1->setSendStream(&requestBody);
    HttpCli1->setProxy(QString());
    // The port box is handed over as the proxy port, which the client uses
    // only together with a proxy host: the request goes to port 80 of the
    // address, or to a port written into the address box.
    HttpCli1->setProxyPort(IPPort->text());
    HttpCli1->setConnection("Keep-Alive");
    HttpCli1->setRcvdStream(nullptr);
    HttpCli1->setContentTypePost("text/plain");
    HttpCli1->setCookie(QString());
    HttpCli1->setUrl("http://" + IPAddress->text() + "/temper.xml");
    HttpCli1->setRequestVer("1.0");

    LogLine("Not using proxy");

    bool posted = true;
    try {
        HttpCli1->post();
    } catch (...) {
        posted = false;
    }
    // The request body goes with this cycle, whatever the outcome.
    HttpCli1->setSendStream(nullptr);
    if (!posted) {
        logPostFailure();
        return;
    }
    LogLine(QStringLiteral("StatusCode = %1 (%2)")
                .arg(HttpCli1->statusCode())
                .arg(HttpCli1->reasonPhrase()));

    // An answer that brought no body this time is no document, whatever
    // its headers say: neither an earlier reading's file nor a redirect's
    // own body may stand in for it.
    if (HttpCli1->contentLength() == 0 || !HttpCli1->documentReceived()) {
        DocumentMemo->addLine("No document received.");
    } else {
        QFile stored(FDocFileName);
        if (FDocFileName.isEmpty() || !stored.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot open file " + FDocFileName).toStdString());
        const QString contentType = HttpCli1->contentType();
        if (contentType.left(5) == "text/") {
            // The panel shows the beginning of a large document, so neither
            // memory nor the time to lay it out grows with what the unit
            // sends; the readings come from what is shown.
            const QByteArray shown = stored.read(kDocumentShownBytes);
            DocumentMemo->loadFromBytes(
                std::string_view(shown.constData(), static_cast<size_t>(shown.size())));
            if (stored.size() > shown.size())
                DocumentMemo->addLine(QStringLiteral("[... %1 more bytes in '%2']")
                                          .arg(stored.size() - shown.size())
                                          .arg(FDocFileName));
        } else {
            DocumentMemo->addLine("Content type is " + contentType);
            DocumentMemo->addLine(QStringLiteral("Document stored in '%1' Size=%2")
                                      .arg(FDocFileName)
                                      .arg(stored.size()));
        }
    }

    applyPanelsVisibility();
    ExtractReadingsAndDecide();
}

void TQM37f1::logPostFailure()
{
    LogLine("POST Failed !");
    LogLine("StatusCode   = " + QString::number(HttpCli1->statusCode()));
    LogLine("ReasonPhrase = " + HttpCli1->reasonPhrase());
}

void TQM37f1::buReadTturesClick(QObject*)
{
    ReadTtures();
}

void TQM37f1::Timer1Timer(QObject*)
{
    // The reading runs from the event loop, after this tick's handler has
    // returned: Qt holds back a timer's next tick while the handler of its
    // previous one runs, so a reading that waited in here would swallow
    // every tick of its wait, and an error box it opened would stop repeat
    // mode until closed.
    QMetaObject::invokeMethod(
        this, [this] { handle([this] { ReadTtures(); }); }, Qt::QueuedConnection);
}

void TQM37f1::buReadRepeatedlyClick(QObject*)
{
    if (!Timer1->isActive()) {
        Timer1->start();
        buReadRepeatedly->setText("Stop Reading Repeatedly");
    } else {
        Timer1->stop();
        buReadRepeatedly->setText("Read Repeatedly");
    }
}
