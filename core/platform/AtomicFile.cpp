// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and atomic replacement; see AtomicFile.h.
#include "core/platform/AtomicFile.h"

#include "core/platform/FileAccess.h"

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

std::optional<std::string> readAll(const fs::path& path)
{
    std::error_code ec;
    // Never opened otherwise: a FIFO would block the read.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in blocks rather than through stream iterators, which GCC 12's
    // optimiser reports as possible null dereferences inside libstdc++.
    std::string text;
    char block[64 * 1024];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return std::nullopt;
    return text;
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
// target is either the old file or the whole new one.
bool replaceAtomically(const fs::path& target, std::string_view bytes,
                       const std::optional<Kept>& kept)
{
    std::FILE* file = nullptr;
    fs::path temp;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temp = temporaryBeside(target);
        file = createExclusive(temp);
    }
    if (!file)
        return false;

#ifndef _WIN32
    // The owner and group stay where the system allows it (root may give
    // the file back to its owner; others may at most keep a group of
    // theirs); a refusal leaves the new file ours, which is no reason not
    // to save.
    if (kept)
        (void)::fchown(::fileno(file), kept->owner, kept->group);
#endif
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = flushToDisk(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (ok && kept) {
        fs::permissions(temp, kept->perms, fs::perm_options::replace, ec);
        ok = !ec;
    }
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(temp, ec);
    return ok;
}

} // namespace

AtomicFile::AtomicFile(std::string name) : m_name(std::move(name)) {}

std::optional<std::string> AtomicFile::read() const
{
    return readAll(toPath(m_name));
}

AtomicFile::Result AtomicFile::edit(const Edit& change)
{
    fs::path target = toPath(m_name);
    std::error_code ec;
    // A link to a regular file is written through to the file it names (a
    // settings file kept in a folder of its own, linked here); a link to
    // anything else, or to nothing, is not followed.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec)
            return Result::NotRegularFile;
    }

    std::string oldBytes;
    std::optional<Kept> kept;
    const auto status = fs::status(target, ec);
    // Only a regular file is ever replaced: never a device, a FIFO, a
    // socket or a folder.
    if (fs::exists(status) && !fs::is_regular_file(status))
        return Result::NotRegularFile;
    if (fs::is_regular_file(status)) {
        // The rename below would replace even a read-only file, so check first.
        if (!writableByBits(target))
            return Result::ReadOnly;
        auto bytes = readAll(target);
        if (!bytes)
            return Result::Unreadable; // never replace what could not be read
        oldBytes = std::move(*bytes);
#ifdef _WIN32
        kept = Kept{status.permissions()};
#else
        struct stat info {
        };
        if (::stat(target.c_str(), &info) != 0)
            return Result::Unreadable;
        kept = Kept{status.permissions(), info.st_uid, info.st_gid};
#endif
    }
#ifndef _WIN32
    // A read-only folder; root could still create files in it. Windows marks
    // folders read-only for other reasons, so this applies to POSIX only.
    if (const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        fs::is_directory(folder, ec) && !writableByBits(folder))
        return Result::ReadOnly;
#endif

    const auto newBytes = change(std::move(oldBytes));
    if (!newBytes)
        return Result::EditRefused;
    return replaceAtomically(target, *newBytes, kept) ? Result::Replaced : Result::WriteFailed;
}

AtomicFile::Result AtomicFile::replace(std::string_view bytes)
{
    return edit([bytes](std::string) { return std::string(bytes); });
}

} // namespace qm37
