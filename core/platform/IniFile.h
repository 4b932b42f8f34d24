// SPDX-License-Identifier: GPL-3.0-or-later
// A settings file in the INI layout: "[Section]" header lines followed by
// "Key=Value" lines. Reads behave like the Windows initialization-file
// functions: lines end at CR LF, a lone CR or a lone LF; a file that begins
// with a UTF-16 byte order mark (either byte order) is UTF-16, whose names
// and values arrive and leave as UTF-8, and any other is read byte by byte;
// a value ends at a NUL.
// Writes change only the one line they are about, keep the file's encoding
// and replace the file atomically, so a failed or interrupted save never
// leaves a damaged or half-written file behind. Nothing is cached or kept
// open between calls.
// The text rules are in IniText, the file replacement in AtomicFile; this
// class joins the two.
#pragma once

#include "core/platform/AtomicFile.h"
#include "core/platform/IniText.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm37
{

// Raised when a write cannot be made; the file then keeps its old contents.
class IniWriteError : public std::runtime_error
{
  public:
    explicit IniWriteError(const std::string& fileName);
};

class IniFile
{
  public:
    // The most a settings file may hold, 1 MiB (one of QM37's is a few
    // hundred bytes). A larger file is neither read (every key gives its
    // default) nor written, so a file planted to be huge costs nothing.
    static constexpr std::uintmax_t kMaxBytes = 1024 * 1024;

    // Does not touch the file; it need not exist.
    explicit IniFile(std::string fileName);

    const std::string& fileName() const { return m_file.name(); }
    bool exists() const { return m_file.exists(); }

    // Why the file cannot be read, in words that follow its name ("No such
    // file or directory", "it is a folder, not a regular file", "it is
    // 2097152 bytes, more than the 1048576 bytes it may hold"); empty when
    // it can be.
    std::string unreadableReason() const;

    // Section and key names match in any letter case. A missing, unreadable
    // or too large file, section or key gives defaultValue; a present but
    // empty value is returned empty.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int32_t readInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;

    // Creates the file and the section when needed, replaces the key's value
    // or adds the key at the end of its section; every other line is kept as
    // it was, byte for byte. The file is replaced whole (a new file renamed
    // over it) keeping its mode, owner and group where the system allows; a
    // link to a regular file is written through to that file. Throws
    // IniWriteError when the write cannot be made (a file over kMaxBytes, a
    // read-only file or folder, a missing folder, anything but a regular file
    // in the file's place or at the end of its link (a folder, device, FIFO,
    // a dangling link), a value holding a line break or a NUL, a UTF-16 file
    // with an odd byte count or an unpaired surrogate, a name or value that
    // is not UTF-8 for a UTF-16 file, ...).
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int32_t value);

  private:
    AtomicFile m_file;
};

} // namespace qm37
