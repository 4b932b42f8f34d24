// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic replacement; see AtomicFile.h.
#include "core/platform/AtomicFile.h"

#include "core/platform/FileAccess.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm37
{

namespace fs = std::filesystem;

namespace
{

// Names arrive as UTF-8; on Windows a plain std::string would be taken as
// the ANSI code page.
fs::path toPath(const std::string& name)
{
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::string systemWords(int error)
{
    return std::generic_category().message(error);
}

// The whole of a regular file of at most maxBytes, or why not.
struct ReadResult {
    std::optional<std::string> bytes;
    AtomicFile::Result failure = AtomicFile::Result::Unreadable;
    std::string reason;
};

ReadResult readAll(const fs::path& path, std::uintmax_t maxBytes)
{
    ReadResult result;
    // Never opened otherwise: a FIFO would block the read.
    if (const NodeKind kind = nodeKind(path); kind != NodeKind::Regular) {
        result.failure = AtomicFile::Result::NotRegularFile;
        result.reason = kind == NodeKind::Missing ? systemWords(ENOENT) : notRegularReason(kind);
        return result;
    }
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); !ec && size > maxBytes) {
        result.failure = AtomicFile::Result::TooLarge;
        result.reason = "it is " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(maxBytes) + " bytes it may hold";
        return result;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.reason = "it cannot be read: " + systemWords(errno);
        return result;
    }
    // Read in blocks rather than through stream iterators, which GCC 12's
    // optimiser reports as possible null dereferences inside libstdc++. The
    // file may have grown since its size was looked at: at most one byte
    // beyond the limit is read, to see that it did.
    std::string text;
    char block[64 * 1024];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.size() > maxBytes) {
            result.failure = AtomicFile::Result::TooLarge;
            result.reason =
                "it is more than the " + std::to_string(maxBytes) + " bytes it may hold";
            return result;
        }
    }
    if (in.bad()) {
        result.reason = "it cannot be read";
        return result;
    }
    result.bytes = std::move(text);
    return result;
}

std::FILE* createExclusive(const fs::path& path)
{
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

bool flushToDisk(std::FILE* file)
{
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return ::_commit(::_fileno(file)) == 0;
#else
    return ::fsync(::fileno(file)) == 0;
#endif
}

fs::path temporaryBeside(const fs::path& target)
{
    static std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%016llx", static_cast<unsigned long long>(random()));
    fs::path temp = target;
    temp += suffix;
    return temp;
}

// What a replacement keeps of the file it replaces.
struct Kept {
    fs::perms perms;
#ifndef _WIN32
    uid_t owner;
    gid_t group;
#endif
};

// Writes bytes to a new file beside target, then renames it over target, so
// target is either the old file or the whole new one. Returns the system's
// words for the first step that failed, or nothing.
std::optional<std::string> replaceAtomically(const fs::path& target, std::string_view bytes,
                                             const std::optional<Kept>& kept)
{
    std::FILE* file = nullptr;
    fs::path temp;
    int error = 0;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temp = temporaryBeside(target);
        errno = 0;
        file = createExclusive(temp);
        error = errno;
    }
    if (!file)
        return systemWords(error);

#ifndef _WIN32
    // The owner and group stay where the system allows it (root may give
    // the file back to its owner; others may at most keep a group of
    // theirs); a refusal leaves the new file ours, which is no reason not
    // to save.
    if (kept)
        (void)::fchown(::fileno(file), kept->owner, kept->group);
#endif
    error = 0;
    auto step = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
    };
    errno = 0;
    step(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    step(flushToDisk(file));
    step(std::fclose(file) == 0);
    std::error_code ec;
    if (error == 0 && kept) {
        fs::permissions(temp, kept->perms, fs::perm_options::replace, ec);
        if (ec)
            error = ec.value();
    }
    if (error == 0) {
        fs::rename(temp, target, ec);
        if (ec)
            error = ec.value();
    }
    if (error == 0)
        return std::nullopt;
    fs::remove(temp, ec);
    return systemWords(error);
}

} // namespace

AtomicFile::AtomicFile(std::string name, std::uintmax_t maxBytes)
    : m_name(std::move(name)), m_maxBytes(maxBytes)
{
}

bool AtomicFile::exists() const
{
    return nodeKind(toPath(m_name)) != NodeKind::Missing;
}

std::optional<std::string> AtomicFile::read(std::string* whyNot) const
{
    ReadResult result = readAll(toPath(m_name), m_maxBytes);
    if (whyNot)
        *whyNot = result.bytes ? std::string() : std::move(result.reason);
    return std::move(result.bytes);
}

AtomicFile::Result AtomicFile::fail(Result result, std::string reason)
{
    m_reason = std::move(reason);
    return result;
}

AtomicFile::Result AtomicFile::store(const Edit* change, std::string_view bytes)
{
    m_reason.clear();
    fs::path target = toPath(m_name);
    std::error_code ec;
    // Only a regular file is ever replaced: never a device, a FIFO, a
    // socket or a folder, and never what a dangling link or a loop of
    // links would make.
    const NodeKind kind = nodeKind(target);
    if (kind != NodeKind::Missing && kind != NodeKind::Regular)
        return fail(Result::NotRegularFile, notRegularReason(kind));
    // A link to a regular file is written through to the file it names (a
    // settings file kept in a folder of its own, linked here).
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec)
            return fail(Result::NotRegularFile, notRegularReason(NodeKind::DanglingLink));
    }

    std::string oldBytes;
    std::optional<Kept> kept;
    const auto status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return fail(Result::NotRegularFile, notRegularReason(nodeKind(target)));
    if (fs::is_regular_file(status)) {
        // The rename below would replace even a read-only file, so check first.
        if (!writableByBits(target))
            return fail(Result::ReadOnly, "it is read-only");
        if (change) {
            ReadResult old = readAll(target, m_maxBytes);
            if (!old.bytes) // never replace what could not be read
                return fail(old.failure, std::move(old.reason));
            oldBytes = std::move(*old.bytes);
        }
#ifdef _WIN32
        kept = Kept{status.permissions()};
#else
        struct stat info {
        };
        if (::stat(target.c_str(), &info) != 0)
            return fail(Result::Unreadable, "it cannot be read: " + systemWords(errno));
        kept = Kept{status.permissions(), info.st_uid, info.st_gid};
#endif
    }
#ifndef _WIN32
    // A read-only folder; root could still create files in it. Windows marks
    // folders read-only for other reasons, so this applies to POSIX only.
    if (const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        fs::is_directory(folder, ec) && !writableByBits(folder))
        return fail(Result::ReadOnly, "its folder is read-only");
#endif

    std::optional<std::string> newBytes;
    if (change) {
        newBytes = (*change)(std::move(oldBytes));
        if (!newBytes)
            return fail(Result::EditRefused, "nothing new was given for it");
        bytes = *newBytes;
    }
    if (auto failure = replaceAtomically(target, bytes, kept))
        return fail(Result::WriteFailed, std::move(*failure));
    return Result::Replaced;
}

AtomicFile::Result AtomicFile::edit(const Edit& change)
{
    return store(&change, {});
}

AtomicFile::Result AtomicFile::replace(std::string_view bytes)
{
    return store(nullptr, bytes);
}

} // namespace qm37
