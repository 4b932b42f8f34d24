// SPDX-License-Identifier: GPL-3.0-or-later
// A file read whole and replaced whole: the new bytes go to a temporary file
// beside it, which is synced to disk and renamed over the old one, so the
// file is always either the old one or the whole new one, even when the
// process dies mid-way. Nothing is kept open between calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm37
{

class AtomicFile
{
  public:
    // How a replacement ended. On anything but Replaced the old file is as
    // it was and no temporary file is left.
    enum class Result {
        Replaced,
        // Something other than a regular file in the file's place or at the
        // end of its link: a folder, a device, a FIFO, a socket, a dangling
        // link or a link loop.
        NotRegularFile,
        // The file, or on POSIX systems its folder, is read-only by its mode
        // bits; this holds for root as well, who could otherwise write
        // anyway. (Windows marks folders read-only for other reasons.)
        ReadOnly,
        Unreadable,  // the old file could not be read
        EditRefused, // the edit gave no new bytes
        WriteFailed, // no temporary file could be made, written, synced or renamed
    };

    // Gives the new bytes for the file's current ones (empty for a file not
    // there yet), or nothing to leave the file alone.
    using Edit = std::function<std::optional<std::string>(std::string current)>;

    // The name is UTF-8 on every platform. Does not touch the file; it need
    // not exist.
    explicit AtomicFile(std::string name);

    const std::string& name() const { return m_name; }

    // The whole file, or nothing when it is missing, not a regular file (a
    // link is followed) or cannot be read.
    std::optional<std::string> read() const;

    // Replaces the file with what change makes of it, or creates it. A link to
    // a regular file is written through to that file, which keeps its place;
    // only a regular file is ever replaced. The new file keeps the mode bits
    // of the old one and, on POSIX systems where allowed, its owner and group.
    Result edit(const Edit& change);
    Result replace(std::string_view bytes);

  private:
    std::string m_name;
};

} // namespace qm37
