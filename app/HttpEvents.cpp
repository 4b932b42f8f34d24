// The HTTP client's events during a reading: each is logged, and a response
// body is stored in a file in the working directory.
#include "app/QM37u1.h"

#include "engine/http/HttpCli.h"
#include "app/toolkit/Memo.h"
#include "core/reading/StoredDocument.h"

#include <QFile>
#include <stdexcept>

namespace
{

std::unique_ptr<QFile> openStoredFile(const QString& name)
{
    const int fd = qm37::createStoredFile(name.toStdString());
    auto file = std::make_unique<QFile>();
    // Unbuffered, so that a write the disk cannot take fails at once with
    // the system's own words.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        qm37::closeNativeFile(fd);
        throw std::runtime_error(("Cannot create file " + name).toStdString());
    }
    return file;
}

} // namespace

void TQM37f1::HttpCli1Command(QObject*, QString& S)
{
    LogLine("cmd> " + S);
}

void TQM37f1::HttpCli1DocBegin(QObject*)
{
    const QString contentType = HttpCli1->contentType();
    const QString docName = HttpCli1->docName();
    LogLine(contentType + " => " + docName);
    LogLine("Location = " + HttpCli1->location());
    LogLine("URL = " + HttpCli1->url());
    LogLine("Document = " + docName);

    // The unit, or whatever it redirects to, chooses the name: only a plain,
    // visible name that is not the settings file is used as it is.
    FDocFileName = QString::fromStdString(
        qm37::storedFileName(docName.toStdString(), contentType.toStdString()));

    std::unique_ptr<QFile> file;
    try {
        file = openStoredFile(FDocFileName);
    } catch (const std::exception& e) {
        LogLine("Error opening file: " + QString::fromUtf8(e.what()));
        FDocFileName = QString::fromLatin1(qm37::kDefaultStoredFileName);
        LogLine("Using default file name: " + FDocFileName);
        file = openStoredFile(FDocFileName);
    }
    m_rcvdFile = std::move(file);
    HttpCli1->setRcvdStream(m_rcvdFile.get());

    applyHiddenFlags();
}

void TQM37f1::HttpCli1DocEnd(QObject*)
{
    if (!HttpCli1->rcvdStream())
        return;
    HttpCli1->setRcvdStream(nullptr);
    m_rcvdFile.reset();
    // Part of a document too large to take, or one the disk could not take
    // whole, is no document worth keeping, and would only hold the space a
    // settings save needs.
    if (HttpCli1->documentCut())
        QFile::remove(FDocFileName);
}

void TQM37f1::HttpCli1RequestDone(QObject*, int, quint16 ErrCode)
{
    if (ErrCode != 0)
        LogLine(QStringLiteral("RequestDone Error = %1. Status = %2")
                    .arg(ErrCode)
                    .arg(HttpCli1->statusCode()));
    else
        LogLine(QStringLiteral("RequestDone, no error. Status =%1").arg(HttpCli1->statusCode()));
}
