// SPDX-License-Identifier: GPL-3.0-or-later
// A text file of lines that each call adds one or more whole lines to, such
// as the temperature history's CSV file. It follows the rule for QM37's own
// files: only a regular file, or a regular file at the end of a link, is
// ever written; a folder, a FIFO, a device, a socket or a link to nothing is
// refused at once, without being opened (a FIFO would hold the program until
// a reader came; a device would take the lines or fill the disk). And each
// append is written whole or not at all: when the disk fills part-way, the
// part written is taken back, so the file never holds half a line that the
// next line would be glued to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm37
{

class AppendFile
{
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens name (UTF-8; relative to the working folder) for appending,
    // creating it when missing; a file already open is closed first. False,
    // with the reason in error(), when it cannot: "it is a FIFO, not a
    // regular file", "it is read-only" (for root too), or the system's words
    // ("No such file or directory").
    bool open(const std::string& name);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // True when the file held nothing when it was opened.
    bool wasEmpty() const { return m_wasEmpty; }

    // Appends text, which ends in a line end, in one piece. A file whose
    // last line was cut short before it was opened (by a crash, or another
    // program) has that line ended first, so the text starts a line of its
    // own. False, with the system's words in error() ("No space left on
    // device"), when it cannot be written whole; the file is then as it was.
    bool append(std::string_view text);

    const std::string& error() const { return m_error; }

  private:
    int m_fd = -1;
    bool m_wasEmpty = false;
    // The file's last line has no line end yet.
    bool m_lineOpen = false;
    std::string m_error;
};

} // namespace qm37
