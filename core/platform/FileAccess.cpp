// SPDX-License-Identifier: GPL-3.0-or-later
// Write permission checks and what stands at a path; see FileAccess.h.
#include "core/platform/FileAccess.h"

#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qm37
{

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string& name)
{
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::string utf8FromPath(const fs::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

bool writableByBits(const fs::path& path)
{
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    if (ec)
        return false;
    const auto anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((perms & anyWrite) == fs::perms::none)
        return false;
#ifndef _WIN32
    // Also honour ownership for ordinary users; root passes here, which is
    // why the bits are checked above as well.
    if (::access(path.c_str(), W_OK) != 0)
        return false;
#endif
    return true;
}

NodeKind nodeKind(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    switch (status.type()) {
    case fs::file_type::regular:
        return NodeKind::Regular;
    case fs::file_type::directory:
        return NodeKind::Folder;
    case fs::file_type::fifo:
        return NodeKind::Fifo;
    case fs::file_type::character:
    case fs::file_type::block:
        return NodeKind::Device;
    case fs::file_type::socket:
        return NodeKind::Socket;
    case fs::file_type::not_found:
    case fs::file_type::none: {
        // A link whose end cannot be found is no missing file: writing
        // through it would make a file wherever it points.
        std::error_code linkEc;
        if (fs::is_symlink(fs::symlink_status(path, linkEc)))
            return NodeKind::DanglingLink;
        return NodeKind::Missing;
    }
    default:
        break;
    }
    // status() fails for a loop of links, or a folder on the way that
    // cannot be searched; only the first is a link's fault.
    std::error_code linkEc;
    if (fs::is_symlink(fs::symlink_status(path, linkEc)))
        return NodeKind::DanglingLink;
    return NodeKind::Other;
}

std::string notRegularReason(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Missing:
    case NodeKind::Regular:
        return {};
    case NodeKind::Folder:
        return "it is a folder, not a regular file";
    case NodeKind::Fifo:
        return "it is a FIFO, not a regular file";
    case NodeKind::Device:
        return "it is a device, not a regular file";
    case NodeKind::Socket:
        return "it is a socket, not a regular file";
    case NodeKind::DanglingLink:
        return "it is a link that leads to no file";
    case NodeKind::Other:
        break;
    }
    return "it is not a regular file";
}

} // namespace qm37
