// SPDX-License-Identifier: GPL-3.0-or-later
// Appending whole lines to a regular file; see AppendFile.h.
#include "core/platform/AppendFile.h"

#include "core/platform/FileAccess.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace qm37
{

namespace fs = std::filesystem;

namespace
{

std::string systemWords(int error)
{
    return std::generic_category().message(error);
}

#ifdef _WIN32
using Offset = long long;

fs::path toPath(const std::string& name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

int openFor(const fs::path& path, bool read, bool create)
{
    int flags = (read ? _O_RDWR : _O_WRONLY) | _O_APPEND | _O_BINARY | _O_NOINHERIT;
    if (create)
        flags |= _O_CREAT;
    int fd = -1;
    const errno_t rc = ::_wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return fd;
}

bool isRegular(int fd, Offset& size)
{
    struct _stat64 info {
    };
    if (::_fstat64(fd, &info) != 0)
        return false;
    size = info.st_size;
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}

long long writeSome(int fd, const char* data, std::size_t size)
{
    const unsigned int chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(size);
    return ::_write(fd, data, chunk);
}

bool lastByteIs(int fd, Offset size, char wanted)
{
    char last = 0;
    if (::_lseeki64(fd, size - 1, SEEK_SET) < 0 || ::_read(fd, &last, 1) != 1)
        return true; // unknown: nothing is added
    return last == wanted;
}

Offset endOf(int fd)
{
    return ::_lseeki64(fd, 0, SEEK_END);
}

void cutBackTo(int fd, Offset size)
{
    (void)::_chsize_s(fd, size);
}

void closeFile(int fd)
{
    ::_close(fd);
}
#else
using Offset = off_t;

fs::path toPath(const std::string& name)
{
    return fs::path(name);
}

int openFor(const fs::path& path, bool read, bool create)
{
    // Not blocking: should a FIFO take the file's place after it was
    // looked at, the open still returns at once, and fstat refuses it.
    int flags = (read ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Where no link stood, none planted meanwhile is followed.
    if (create)
        flags |= O_CREAT | O_NOFOLLOW;
    return ::open(path.c_str(), flags, 0666);
}

bool isRegular(int fd, Offset& size)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return false;
    size = info.st_size;
    return S_ISREG(info.st_mode);
}

long long writeSome(int fd, const char* data, std::size_t size)
{
    return ::write(fd, data, size);
}

bool lastByteIs(int fd, Offset size, char wanted)
{
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1)
        return true; // unknown: nothing is added
    return last == wanted;
}

Offset endOf(int fd)
{
    return ::lseek(fd, 0, SEEK_END);
}

void cutBackTo(int fd, Offset size)
{
    (void)!::ftruncate(fd, size);
}

void closeFile(int fd)
{
    ::close(fd);
}
#endif

} // namespace

AppendFile::~AppendFile()
{
    close();
}

void AppendFile::close()
{
    if (m_fd >= 0)
        closeFile(m_fd);
    m_fd = -1;
}

bool AppendFile::open(const std::string& name)
{
    close();
    m_error.clear();
    const fs::path path = toPath(name);
    const NodeKind kind = nodeKind(path);
    if (kind != NodeKind::Missing && kind != NodeKind::Regular) {
        m_error = notRegularReason(kind);
        return false;
    }
    // Read-only by its mode bits: refused for root as well, who could
    // write it anyway (as the settings file is).
    if (kind == NodeKind::Regular && !writableByBits(path)) {
        m_error = "it is read-only";
        return false;
    }
    std::error_code ec;
    // A link to a regular file is written through; the file must be there.
    const bool create = !fs::is_symlink(fs::symlink_status(path, ec));
    // Opened for reading too, to look at its last byte; a file that may be
    // written but not read is appended to all the same.
    int fd = openFor(path, true, create);
    if (fd < 0 && errno == EACCES)
        fd = openFor(path, false, create);
    if (fd < 0) {
        m_error = systemWords(errno);
        return false;
    }
    Offset size = 0;
    if (!isRegular(fd, size)) {
        closeFile(fd);
        m_error = notRegularReason(NodeKind::Other);
        return false;
    }
    m_fd = fd;
    m_wasEmpty = size == 0;
    m_lineOpen = size > 0 && !lastByteIs(fd, size, '\n');
    return true;
}

bool AppendFile::append(std::string_view text)
{
    if (m_fd < 0) {
        m_error = systemWords(EBADF);
        return false;
    }
    std::string bytes;
    if (m_lineOpen)
        bytes = "\n";
    bytes.append(text);
    // Where the text begins: appends go to the end of the file.
    const Offset before = endOf(m_fd);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const long long written = writeSome(m_fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that stops part-way (a full disk, a file size limit)
            // says why on the next try.
            error = written < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (done == bytes.size()) {
        m_lineOpen = false;
        return true;
    }
    // The part written goes again, so no half line stays behind.
    if (done > 0 && before >= 0)
        cutBackTo(m_fd, before);
    m_error = systemWords(error);
    return false;
}

} // namespace qm37
