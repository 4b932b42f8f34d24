// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/FolderLock.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm37
{

FolderLock::~FolderLock()
{
    release();
}

#ifdef _WIN32

namespace
{

std::string windowsErrorText(DWORD code)
{
    return std::system_category().message(static_cast<int>(code));
}

} // namespace

FolderLock::Outcome FolderLock::tryLock(const std::string& path)
{
    release();
    m_error.clear();
    // A reparse point (a link) is opened as itself, never followed, and then
    // refused below.
    HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = windowsErrorText(::GetLastError());
        return Outcome::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        ::CloseHandle(file);
        m_error = "not a regular file";
        return Outcome::Failed;
    }
    // Windows unlocks a file's locks when the process that holds them ends.
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            return Outcome::HeldElsewhere;
        m_error = windowsErrorText(code);
        return Outcome::Failed;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return Outcome::Taken;
}

void FolderLock::release()
{
    if (m_handle == kNone)
        return;
    // Closing the handle drops its lock.
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kNone;
}

#else

namespace
{

// Never through a link; a FIFO neither blocks the open nor is used.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

} // namespace

FolderLock::Outcome FolderLock::tryLock(const std::string& path)
{
    release();
    m_error.clear();
    // Held open for reading only: a file open for writing would keep the
    // folder's file system from being remounted read-only while QM37 runs.
    int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0644);
        const int whyNot = errno;
        if (made >= 0)
            ::close(made);
        fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
        if (fd < 0 && made < 0 && errno == ENOENT)
            errno = whyNot; // a folder it may not be made in, say
    }
    if (fd < 0) {
        m_error = errno == ELOOP ? "a link stands in its place" : std::strerror(errno);
        return Outcome::Failed;
    }
    struct stat status {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        m_error = "not a regular file";
        return Outcome::Failed;
    }
    // flock belongs to this open file: a second open, in this process or any
    // other, cannot take it while this one is open, and the system closes
    // the file, and drops the lock, when the process ends.
    int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EBADF) {
        // NFS makes flock a lock of its own that needs the file open for
        // writing.
        const int writable = ::open(path.c_str(), O_RDWR | kOpenFlags);
        if (writable >= 0) {
            ::close(fd);
            fd = writable;
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        }
    }
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        m_error = std::strerror(error);
        return Outcome::Failed;
    }
    m_handle = fd;
    return Outcome::Taken;
}

void FolderLock::release()
{
    if (m_handle == kNone)
        return;
    ::close(static_cast<int>(m_handle));
    m_handle = kNone;
}

#endif

} // namespace qm37
