// SPDX-License-Identifier: GPL-3.0-or-later
// A file read whole and replaced whole: the new bytes go to a temporary file
// beside it, which is synced to disk and renamed over the old one, so the
// file is always either the old one or the whole new one, even when the
// process dies mid-way. Nothing is kept open between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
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
        TooLarge,    // the old file holds more than the most this file is read to
        EditRefused, // the edit gave no new bytes
        WriteFailed, // no temporary file could be made, written, synced or renamed
    };

    static constexpr std::uintmax_t kNoLimit = std::numeric_limits<std::uintmax_t>::max();

    // Gives the new bytes for the file's current ones (empty for a file not
    // there yet), or nothing to leave the file alone.
    using Edit = std::function<std::optional<std::string>(std::string current)>;

    // The name is UTF-8 on every platform. Does not touch the file; it need
    // not exist. A file larger than maxBytes is neither read nor edited, so
    // a file planted to be huge costs no time or memory.
    explicit AtomicFile(std::string name, std::uintmax_t maxBytes = kNoLimit);

    const std::string& name() const { return m_name; }

    // Whether anything is there, a dangling link included.
    bool exists() const;

    // The whole file, or nothing when it is missing, not a regular file (a
    // link is followed), larger than maxBytes or cannot be read; whyNot, when
    // given, then says which, as reason() does ("No such file or directory"
    // for a missing file).
    std::optional<std::string> read(std::string* whyNot = nullptr) const;

    // Replaces the file with what change makes of it, or creates it. A link to
    // a regular file is written through to that file, which keeps its place;
    // only a regular file is ever replaced. The new file keeps the mode bits
    // of the old one and, on POSIX systems where allowed, its owner and group.
    Result edit(const Edit& change);
    // The same with these bytes, whatever the file held (it is not read).
    Result replace(std::string_view bytes);

    // Why the last edit or replace did not replace the file, in words that
    // follow the file's name: "it is a FIFO, not a regular file", "it is
    // read-only", or the system's own ("No space left on device"). Empty
    // after a replacement.
    const std::string& reason() const { return m_reason; }

  private:
    Result store(const Edit* change, std::string_view bytes);
    Result fail(Result result, std::string reason);

    std::string m_name;
    std::uintmax_t m_maxBytes;
    std::string m_reason;
};

} // namespace qm37
