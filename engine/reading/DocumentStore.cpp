// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/DocumentStore.h"

#include "core/reading/StoredDocument.h"

#include <QFile>
#include <stdexcept>

namespace qm37
{

namespace
{

std::unique_ptr<QFile> openStoredFile(const QString& name)
{
    const int fd = createStoredFile(name.toStdString());
    auto file = std::make_unique<QFile>();
    // Unbuffered, so that a write the disk cannot take fails at once with
    // the system's own words.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        closeNativeFile(fd);
        throw std::runtime_error(("Cannot create file " + name).toStdString());
    }
    return file;
}

} // namespace

DocumentStore::DocumentStore() = default;
DocumentStore::~DocumentStore() = default;

QIODevice* DocumentStore::begin(const Body& body, const Log& log)
{
    log(body.contentType + " => " + body.docName);
    log("Location = " + body.location);
    log("URL = " + body.url);
    log("Document = " + body.docName);

    // The unit, or whatever it redirects to, chooses the name: only a plain,
    // visible name that is not the settings file is used as it is.
    m_fileName = QString::fromStdString(
        storedFileName(body.docName.toStdString(), body.contentType.toStdString()));
    try {
        m_file = openStoredFile(m_fileName);
    } catch (const std::exception& e) {
        log("Error opening file: " + QString::fromUtf8(e.what()));
        m_fileName = QString::fromLatin1(kDefaultStoredFileName);
        log("Using default file name: " + m_fileName);
        m_file = openStoredFile(m_fileName);
    }
    return m_file.get();
}

void DocumentStore::end(bool cut)
{
    if (!m_file)
        return;
    m_file.reset();
    // Part of a document too large to take, or one the disk could not take
    // whole, is no document worth keeping, and would only hold the space a
    // settings save needs.
    if (cut)
        QFile::remove(m_fileName);
}

} // namespace qm37
