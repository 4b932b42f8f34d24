// SPDX-License-Identifier: GPL-3.0-or-later
// A text file's lines read from its end towards its start, a block at a
// time, so that the last lines of a large file cost no more to read than
// they are long. It follows the rule for QM37's own files: only a regular
// file, or one at the end of a link, is opened; a folder, a FIFO, a device
// or a socket is refused from the file system's records, without being
// opened (a FIFO would wait for a writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm37
{

class TailReader
{
  public:
    // Bytes read at a time.
    static constexpr std::size_t kBlock = 16 * 1024;
    // A line longer than this is given cut short to its last bytes (no line
    // of QM37's is near it), so a file with no line ends costs no memory.
    static constexpr std::size_t kLongestLine = 4 * 1024;

    struct Line {
        std::string_view text; // without its line end (LF, or CR LF)
        bool ended = true;     // false for a last line with no line end
        bool cut = false;      // longer than kLongestLine: text is its end only
    };

    TailReader() = default;
    ~TailReader();
    TailReader(const TailReader&) = delete;
    TailReader& operator=(const TailReader&) = delete;

    // Opens name (UTF-8). False, with the reason in error() ("it is a FIFO,
    // not a regular file", or the system's words), when it cannot.
    bool open(const std::string& name);
    const std::string& error() const { return m_error; }

    // The line before the one given last, the file's last line first; false
    // at the file's start (or when a read fails: error() says why). The
    // text stays valid until the next call.
    bool previous(Line& line);

    // Bytes read from the file so far.
    std::uint64_t bytesRead() const { return m_bytesRead; }

  private:
    // Reads the block before the one held; false at the file's start.
    bool readEarlierBlock();
    void close();

    int m_fd = -1;
    std::uint64_t m_blockStart = 0; // the file offset of m_block[0]
    std::string m_block;
    std::size_t m_end = 0; // the next line ends before m_block[m_end]
    std::string m_carry;   // the end of a line begun in an earlier block
    std::string m_line;
    bool m_started = false;
    bool m_done = false;
    std::uint64_t m_bytesRead = 0;
    std::string m_error;
};

} // namespace qm37
