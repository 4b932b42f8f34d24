// SPDX-License-Identifier: GPL-3.0-or-later
// What stands where QM37 would write one of its own files, and whether it
// may be written, asked before anything is opened or changed: QM37 writes
// only regular files (or regular files at the end of a link), never a
// folder, a device, a FIFO or a socket, and never opens one to find out.
#pragma once

#include <filesystem>
#include <string>

namespace qm37
{

// A path from a UTF-8 name, on every platform, and back.
std::filesystem::path pathFromUtf8(const std::string& name);
std::string utf8FromPath(const std::filesystem::path& path);

// True when the node at path (a link is followed) carries a write permission
// bit and, on POSIX systems, this process may write it. Root may write
// anything, so the bits are looked at too: a read-only file stays read-only
// for root as well.
bool writableByBits(const std::filesystem::path& path);

enum class NodeKind {
    Missing, // nothing there (its folder may be missing too)
    Regular,
    Folder,
    Fifo,
    Device, // a character or block device
    Socket,
    DanglingLink, // a link to nothing, or a loop of links
    Other,
};

// What is at path, a link followed; found from the file system's records
// alone, so a FIFO or a device is never opened.
NodeKind nodeKind(const std::filesystem::path& path);

// Why QM37 will not write a node of this kind, for a message that names the
// file first: "it is a FIFO, not a regular file". Empty for Missing and
// Regular.
std::string notRegularReason(NodeKind kind);

} // namespace qm37
