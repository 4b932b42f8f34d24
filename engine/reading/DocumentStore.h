// SPDX-License-Identifier: GPL-3.0-or-later
// Where a reading's response bodies go: each body is stored, byte for byte,
// in a file of the working folder named after the document, or "HttpTst.htm"
// when that name is unsafe or cannot be created. Opening one logs what it
// is and where it goes, in the activity log's words.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QFile;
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

    DocumentStore();
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // Logs the body's type and name, picks the stored file's name and
    // creates the file, falling back to "HttpTst.htm" (with two more log
    // lines) when it cannot. Returns the file, open for writing, for the
    // body's bytes. Throws std::runtime_error "Cannot create file
    // HttpTst.htm" when not even that can be created.
    QIODevice* begin(const Body& body, const Log& log);

    // Closes the file of the body that ended; when only part of the body
    // could be stored, removes it. Does nothing when no file is open.
    void end(bool cut);

    bool isOpen() const { return m_file != nullptr; }

    // The name the latest body was stored under; empty before the first.
    const QString& fileName() const { return m_fileName; }

  private:
    std::unique_ptr<QFile> m_file;
    QString m_fileName;
};

} // namespace qm37
