// SPDX-License-Identifier: GPL-3.0-or-later
// Names of stored document files.
#include "core/reading/StoredDocument.h"

#include "core/platform/Ascii.h"
#include "core/platform/DocumentName.h"
#include "core/platform/FileAccess.h"
#include "core/settings/Defaults.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

// Windows opens a device for these names whatever extension follows.
bool isWindowsDeviceName(std::string_view lowered)
{
    // Only the part before the first dot counts: "nul.tar.gz" gives "nul". With no dot, find
    // returns npos and substr keeps the whole name. The caller passes the name already lowered,
    // since the comparisons here are with lower-case text.
    const std::string_view base = lowered.substr(0, lowered.find('.'));
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end())
        return true;
    // The length test comes first so that base[3] exists when it is read. It also lets longer
    // names through: "com1.txt" is a device name, "com10.txt" is not.
    return base.size() == 4 && (base.substr(0, 3) == "com" || base.substr(0, 3) == "lpt") &&
           ascii::isDigit(base[3]);
}

} // namespace

std::string extensionForContentType(std::string_view contentType)
{
    if (contentType == "image/gif")
        return "gif";
    if (contentType == "image/jpeg")
        return "jpg";
    if (contentType == "image/bmp")
        return "bmp";
    return {};
}

bool isSafeStoredFileName(std::string_view name)
{
    // Emptiness is tested first because front() on an empty view is undefined; the later back()
    // relies on this too.
    if (name.empty() || !ascii::isLetterOrDigit(name.front()))
        return false; // also rules out ".", ".." and hidden files
    const bool plainCharacters = std::all_of(name.begin(), name.end(), [](char c) {
        return ascii::isLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
    });
    if (!plainCharacters)
        return false; // no slash, backslash, colon or control character
    if (name.back() == '.')
        return false;
    const std::string lowered = ascii::lowered(name);
    return lowered != ascii::lowered(defaults::kSettingsFileName) &&
           lowered != ascii::lowered(defaults::kLockFileName) && !isWindowsDeviceName(lowered);
}

bool isReservedFileName(std::string_view name, const std::vector<std::string>& reserved)
{
    return std::any_of(reserved.begin(), reserved.end(), [name](const std::string& own) {
        return ascii::equalsIgnoringCase(own, name);
    });
}

std::string fileNameOf(std::string_view path)
{
    return std::filesystem::path(path).filename().string();
}

std::string storedFileName(std::string_view documentName, std::string_view contentType,
                           const std::vector<std::string>& reserved)
{
    const std::string ext = extensionForContentType(contentType);
    // The extension is set before the checks below, so they judge the name that will really be
    // created, not the one the document came with.
    std::string name =
        ext.empty() ? std::string(documentName) : replaceFileExtension(documentName, ext);
    if (!isSafeStoredFileName(name) || isReservedFileName(name, reserved))
        return kDefaultStoredFileName;
    return name;
}

namespace
{

namespace fs = std::filesystem;

[[noreturn]] void cannotCreate(const std::string& name)
{
    throw std::runtime_error("Cannot create file " + name);
}

// A regular file (not a link to one) that carries a write permission bit
// and that this process may write: a read-only document stays, for root too.
bool removableEarlierFile(const std::string& name)
{
    // symlink_status describes a link itself, where status would describe its target and let a
    // link to a regular file pass. A name that doesn't exist also ends in false: there is nothing
    // to remove.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(name, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    return writableByBits(name);
}

} // namespace

int createStoredFile(const std::string& name)
{
    // The result of the removal is not looked at: if it fails, the name still exists, the
    // exclusive creation below fails on it and cannotCreate throws.
    std::error_code ec;
    if (removableEarlierFile(name))
        fs::remove(name, ec);
#ifdef _WIN32
    // Exclusive creation fails on any name that exists, links included.
    const int fd = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
#else
    // Exclusive creation never follows a link, dangling or not.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    if (fd < 0)
        cannotCreate(name);
    return fd;
}

void closeNativeFile(int fd)
{
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

long long writeStoredFile(int fd, const char* data, long long length)
{
    for (;;) {
#ifdef _WIN32
        // _write returns an int, so one call is capped at 1 << 30 bytes to keep the count
        // representable. For a length of 3 GiB, a call writes at most 1 GiB and the caller has to
        // pass the rest again.
        const long long n =
            ::_write(fd, data, static_cast<unsigned>(std::min<long long>(length, 1 << 30)));
#else
        const long long n = ::write(fd, data, static_cast<size_t>(length));
#endif
        // A short count is returned as it is, not completed here. Only a call interrupted by a
        // signal before it wrote anything is repeated; errno has meaning only when n is negative.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

#ifdef _WIN32

StoredFileMark markStoredFile(int)
{
    return {};
}

int reopenStoredFile(const std::string&, const StoredFileMark&)
{
    return -1;
}

bool truncateStoredFile(int fd, long long size)
{
    // _chsize_s returns zero on success and an error code otherwise, also setting errno.
    return ::_chsize_s(fd, size) == 0;
}

#else

namespace
{

StoredFileMark markOf(const struct stat& st)
{
    StoredFileMark mark;
    mark.valid = true;
    mark.device = st.st_dev;
    mark.inode = st.st_ino;
    mark.size = st.st_size;
    // The status change time, not the modification time: the system moves it on writes, permission
    // changes and new links alike, and programs can set the modification time back but not this
    // one.
    mark.changedSeconds = st.st_ctim.tv_sec;
    mark.changedNanoseconds = st.st_ctim.tv_nsec;
    return mark;
}

// Still the file marked, and one QM37 may write again in place.
bool isMarkedFile(const struct stat& st, const StoredFileMark& mark)
{
    const StoredFileMark now = markOf(st);
    // Read once, on the first call, and kept for the life of the process.
    static const uid_t self = ::geteuid();
    // A link count of 1 matters because writing in place would also change the document under its
    // other names. Size and change time catch edits that keep the inode.
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == self &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && now.device == mark.device &&
           now.inode == mark.inode && now.size == mark.size &&
           now.changedSeconds == mark.changedSeconds &&
           now.changedNanoseconds == mark.changedNanoseconds;
}

} // namespace

StoredFileMark markStoredFile(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Size and change time are those of this moment, so a write through fd after this makes the
    // mark stale and reopenStoredFile then refuses the file.
    return markOf(st);
}

int reopenStoredFile(const std::string& name, const StoredFileMark& mark)
{
    if (!mark.valid)
        return -1;
    struct stat st {
    };
    if (::fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isMarkedFile(st, mark))
        return -1;
    // Not following a link, and not waiting should a FIFO have taken the
    // name in between; what was opened is checked again.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // fstat asks about the file actually opened, whatever the name leads to by now. On a mismatch
    // the descriptor is closed here, as the caller gets only -1.
    if (::fstat(fd, &st) != 0 || !isMarkedFile(st, mark)) {
        ::close(fd);
        return -1;
    }
    // The file was opened without O_TRUNC, so its old bytes are still there. After 3000 bytes
    // written over an old 5000, the last 2000 remain until truncateStoredFile is called with 3000.
    return fd;
}

bool truncateStoredFile(int fd, long long size)
{
    int rc;
    do
        rc = ::ftruncate(fd, static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    // When this is false, errno is still the one ftruncate set, as nothing runs in between.
    return rc == 0;
}

#endif

} // namespace qm37
