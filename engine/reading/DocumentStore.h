// SPDX-License-Identifier: GPL-3.0-or-later
// Where a reading's response bodies go: each body is stored, byte for byte,
// in a file of the working folder named after the document, or "HttpTst.htm"
// when that name is unsafe, is one of QM37's own files, cannot be created,
// or would be one name too many. Opening one logs what it is and where it
// goes, in the activity log's words.
//
// The store also keeps what it stored: the first bytes of the latest body
// and its size, as they arrived. A reading decides on those, never on the
// file read back by name, which anything else in the folder could have
// replaced in between.
#pragma once

#include "core/reading/StoredDocument.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QIODevice;

namespace qm37
{

class DocumentStore
{
  public:
    using Log = std::function<void(const QString& line)>;

    // What the client says of a body that begins.
    struct Body {
        QString contentType; // lower case, may be empty
        QString docName;     // the document name of the request path
        QString location;    // the URL being fetched
        QString url;         // the request's own URL
    };

    // The most names a run stores documents under, "HttpTst.htm" aside: a
    // unit that names every answer anew would otherwise fill the disk.
    static constexpr std::size_t kMaxNames = 8;

    // Of each body, the first keptBytes are kept in memory as well.
    explicit DocumentStore(qint64 keptBytes);
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // The files QM37 itself keeps in the working folder this run (paths as
    // given; their file names count, in any letter case): no body is
    // stored under one of these names, "HttpTst.htm" included. Nor under
    // the name of one of the history file's days' files (historyFile's
    // name with a date), which QM37 keeps beside it and removes when old.
    void setReservedFiles(const std::vector<std::string>& paths,
                          const std::string& historyFile = {});

    // Logs the body's type and name (when log is set), picks the stored file's name and
    // creates the file, falling back to "HttpTst.htm" (with two more log
    // lines) when it cannot or when kMaxNames other names have been used.
    // Returns a device, open for writing, for the body's bytes: they go to
    // the file, and the first ones into head(). Throws std::runtime_error
    // "Cannot create file HttpTst.htm" when not even that can be created.
    QIODevice* begin(const Body& body, const Log& log);

    // Closes the file of the body that ended; when only part of the body
    // could be stored, removes it. Does nothing when no file is open.
    // A body stored whole under the name of the one before is written into
    // that same file next time, while nothing else has touched it
    // (reopenStoredFile).
    void end(bool cut);

    bool isOpen() const { return m_file != nullptr; }

    // The name the latest body was stored under; empty before the first.
    const QString& fileName() const { return m_fileName; }
    // The latest body's first bytes, as many as were kept, and the number of
    // its bytes stored.
    const QByteArray& head() const { return m_head; }
    qint64 size() const { return m_size; }

  private:
    // One of the history file's days' names.
    bool isHistoryDayName(const std::string& name) const;
    class Tee;

    std::unique_ptr<Tee> open(const QString& name);

    const qint64 m_keptBytes;
    std::vector<std::string> m_reserved;
    std::string m_historyFile;
    std::set<QString> m_names;
    // The name the last document name and content type gave.
    struct Named {
        QString docName;
        QString contentType;
        QString fileName;
    };
    std::optional<Named> m_named;
    std::unique_ptr<Tee> m_file;
    QString m_fileName;
    // The file the last body was stored in whole, as it was left; and the
    // size the open file had when it is that file written again (else -1).
    StoredFileMark m_mark;
    QString m_markedName;
    qint64 m_rewrittenSize = -1;
    QByteArray m_head;
    qint64 m_size = 0;
};

} // namespace qm37
