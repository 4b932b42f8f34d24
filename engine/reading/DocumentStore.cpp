// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/DocumentStore.h"

#include "core/reading/HistoryFiles.h"

#include "core/reading/StoredDocument.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qm37
{

// The body's way in: every byte to the stored file, and the first ones to
// the store's head as well. Written straight to the file's descriptor, with
// no buffer, so that a write the disk cannot take fails at once with the
// system's own words.
class DocumentStore::Tee : public QIODevice
{
  public:
    Tee(int fd, DocumentStore& store) : m_fd(fd), m_store(store)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~Tee() override
    {
        close();
        closeNativeFile(m_fd);
    }

    bool isSequential() const override { return true; }
    int handle() const { return m_fd; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        const qint64 written = writeStoredFile(m_fd, data, length);
        if (written < 0) {
            setErrorString(QString::fromStdString(std::generic_category().message(errno)));
            return -1;
        }
        const qint64 room = std::max<qint64>(0, m_store.m_keptBytes - m_store.m_head.size());
        m_store.m_head.append(data, static_cast<qsizetype>(std::min(room, written)));
        m_store.m_size += written;
        return written;
    }

  private:
    const int m_fd;
    DocumentStore& m_store;
};

DocumentStore::DocumentStore(qint64 keptBytes) : m_keptBytes(keptBytes) {}
DocumentStore::~DocumentStore() = default;

void DocumentStore::setReservedFiles(const std::vector<std::string>& paths,
                                     const std::string& historyFile)
{
    m_historyFile = historyFile.empty() ? std::string() : fileNameOf(historyFile);
    m_reserved.clear();
    for (const std::string& path : paths)
        m_reserved.push_back(fileNameOf(path));
    m_named.reset();
}

bool DocumentStore::isHistoryDayName(const std::string& name) const
{
    return !m_historyFile.empty() && isHistoryFileName(m_historyFile, name);
}

std::unique_ptr<DocumentStore::Tee> DocumentStore::open(const QString& name)
{
    const std::string plain = name.toStdString();
    if (isReservedFileName(plain, m_reserved) || isHistoryDayName(plain))
        throw std::runtime_error("Cannot create file " + plain);
    int fd = name == m_markedName ? reopenStoredFile(plain, m_mark) : -1;
    m_rewrittenSize = fd >= 0 ? m_mark.size : -1;
    m_mark = {};
    m_markedName.clear();
    if (fd < 0)
        fd = createStoredFile(plain);
    return std::make_unique<Tee>(fd, *this);
}

QIODevice* DocumentStore::begin(const Body& body, const Log& log)
{
    const auto say = [&log](auto&& make) {
        if (log)
            log(make());
    };
    say([&] { return body.contentType + " => " + body.docName; });
    say([&] { return "Location = " + body.location; });
    say([&] { return "URL = " + body.url; });
    say([&] { return "Document = " + body.docName; });

    m_head.clear();
    m_size = 0;
    const QString fallback = QString::fromLatin1(kDefaultStoredFileName);
    // The unit, or whatever it redirects to, chooses the name: only a plain,
    // visible name that is none of QM37's own files is used as it is.
    // A unit names its documents alike every time: the name is found once.
    if (!m_named || body.docName != m_named->docName || body.contentType != m_named->contentType) {
        QString name = QString::fromStdString(
            storedFileName(body.docName.toStdString(), body.contentType.toStdString(), m_reserved));
        if (isHistoryDayName(name.toStdString()))
            name = fallback;
        m_named = Named{body.docName, body.contentType, name};
    }
    m_fileName = m_named->fileName;
    if (m_fileName != fallback && !m_names.count(m_fileName) && m_names.size() >= kMaxNames) {
        say([&] {
            return QStringLiteral("Not stored as %1: this run has stored documents under %2 "
                                  "names already")
                .arg(m_fileName)
                .arg(kMaxNames);
        });
        m_fileName = fallback;
        say([&] { return "Using default file name: " + m_fileName; });
    }
    try {
        m_file = open(m_fileName);
    } catch (const std::exception& e) {
        say([&] { return "Error opening file: " + QString::fromUtf8(e.what()); });
        m_fileName = fallback;
        say([&] { return "Using default file name: " + m_fileName; });
        m_file = open(m_fileName);
    }
    if (m_fileName != fallback)
        m_names.insert(m_fileName);
    return m_file.get();
}

void DocumentStore::end(bool cut)
{
    if (!m_file)
        return;
    if (!cut) {
        const int fd = m_file->handle();
        // A rewritten file may still hold the end of a longer document.
        if (m_size < m_rewrittenSize && !truncateStoredFile(fd, m_size))
            cut = true;
        else
            m_mark = markStoredFile(fd);
    }
    m_file.reset();
    // Part of a document too large to take, or one the disk could not take
    // whole, is no document worth keeping, and would only hold the space a
    // settings save needs.
    if (cut) {
        m_mark = {};
        QFile::remove(m_fileName);
    } else if (m_mark.valid) {
        m_markedName = m_fileName;
    }
}

} // namespace qm37
