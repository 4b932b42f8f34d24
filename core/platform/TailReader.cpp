// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file's lines from its end; see TailReader.h.
#include "core/platform/TailReader.h"

#include "core/platform/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace qm37
{

namespace
{

#ifdef _WIN32
// Yields a file's lines last first by reading blocks backwards from the end and joining the pieces
// of lines that cross a block boundary. open() resets all state and takes the file's size as the
// starting offset; previous() searches the held block backwards for line feeds and fetches the
// block before it when none is left. The size is taken once, so text appended after open() is not
// seen. A failed read closes the descriptor and leaves its reason in m_error, which is how
// previous() tells a failure from the file's start.
int openForReading(const std::filesystem::path& path)
{
    int fd = -1;
    // Binary mode keeps byte counts equal to file offsets; text mode would drop the CR of each CR
    // LF. _SH_DENYNO lets other handles go on writing the file meanwhile.
    const errno_t rc =
        ::_wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
    if (rc != 0) {
        // _wsopen_s returns its error, so it is copied to errno, where open() looks for it on both
        // platforms.
        errno = rc;
        return -1;
    }
    return fd;
}

bool regularSize(int fd, std::uint64_t& size)
{
    struct _stat64 info {
    };
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

long long readAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0)
        return -1;
    return ::_read(fd, data, static_cast<unsigned int>(size));
}

void closeFile(int fd)
{
    ::_close(fd);
}
#else
int openForReading(const std::filesystem::path& path)
{
    // Not blocking: should a FIFO take the file's place after it was looked
    // at, the open still returns at once, and fstat refuses it.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Asks about the open descriptor, not the path, so the answer holds for the file really opened
// even if the name was given to another node after nodeKind() looked.
bool regularSize(int fd, std::uint64_t& size)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

long long readAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    return ::pread(fd, data, size, static_cast<off_t>(offset));
}

void closeFile(int fd)
{
    ::close(fd);
}
#endif

} // namespace

TailReader::~TailReader()
{
    close();
}

void TailReader::close()
{
    if (m_fd >= 0)
        closeFile(m_fd);
    // Marks the descriptor as gone, so a further close(), such as the destructor's after a failed
    // read, does not close a number the system may have reused.
    m_fd = -1;
}

bool TailReader::open(const std::string& name)
{
    close();
    m_blockStart = 0;
    m_block.clear();
    m_end = 0;
    m_started = false;
    m_done = false;
    m_bytesRead = 0;
    m_error.clear();
    const std::filesystem::path path = pathFromUtf8(name);
    const NodeKind kind = nodeKind(path);
    if (kind != NodeKind::Regular) {
        m_error = kind == NodeKind::Missing ? std::generic_category().message(ENOENT)
                                            : notRegularReason(kind);
        return false;
    }
    m_fd = openForReading(path);
    if (m_fd < 0) {
        m_error = std::generic_category().message(errno);
        return false;
    }
    // Stores the file size as m_blockStart, as if a block began at the file's end; the first
    // readEarlierBlock() then fetches the last block.
    if (!regularSize(m_fd, m_blockStart)) {
        close();
        m_error = notRegularReason(NodeKind::Other);
        return false;
    }
    return true;
}

bool TailReader::readEarlierBlock()
{
    if (m_fd < 0 || m_blockStart == 0)
        return false;
    // The block nearest the file's start may be shorter. A file of 20000 bytes is read as 16384
    // bytes from offset 3616, then 3616 bytes from offset 0.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m_blockStart));
    const std::uint64_t start = m_blockStart - size;
    m_block.resize(size);
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the block is full;
    // previous() relies on every byte of m_block being valid.
    while (done < size) {
        const long long got = readAt(m_fd, m_block.data() + done, size - done, start + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file was cut short meanwhile, or the system failed.
            m_error = std::generic_category().message(got < 0 ? errno : EIO);
            close();
            return false;
        }
        done += static_cast<std::size_t>(got);
        m_bytesRead += static_cast<std::uint64_t>(got);
    }
    m_blockStart = start;
    m_end = size;
    return true;
}

bool TailReader::previous(Line& line)
{
    if (m_done)
        return false;
    line = {};
    if (!m_started) {
        m_started = true;
        // An empty file ends here too: false, with error() empty.
        if (!readEarlierBlock()) {
            m_done = true;
            return false;
        }
        // A last line with no line end: cut short by a crash, or being
        // written.
        if (m_block.back() == '\n')
            --m_end;
        else
            line.ended = false;
    }
    m_carry.clear();
    for (;;) {
        const auto begin = m_block.begin();
        const auto found = std::find(std::make_reverse_iterator(begin + long(m_end)),
                                     std::make_reverse_iterator(begin), '\n');
        // base() points just past the line feed found, which is where the line starts. For
        // "a\nbc\n" m_end is 4 after the final line end is dropped, the line feed at 1 gives from
        // = 2 and the text "bc", and m_end becomes 1 for the next call.
        const std::size_t from =
            found == std::make_reverse_iterator(begin) ? 0 : std::size_t(found.base() - begin);
        // What of the line lies in this block comes before what lay in the
        // later ones.
        if (m_carry.size() < kLongestLine)
            m_carry.insert(0, m_block, from, m_end - from);
        else
            line.cut = true;
        if (from > 0) {
            m_end = from - 1; // before that line end
            break;
        }
        // No line feed in this block, so the line may begin in an earlier one. At offset 0 there
        // is none, and what was gathered is the file's first line.
        if (!readEarlierBlock()) {
            m_done = true;
            // A line whose start could not be read is no line.
            if (!m_error.empty())
                return false;
            break;
        }
    }
    // The last piece added can be a whole block, so m_carry may exceed the limit here; dropping
    // its front keeps the line's last bytes.
    if (m_carry.size() > kLongestLine) {
        m_carry.erase(0, m_carry.size() - kLongestLine);
        line.cut = true;
    }
    // Done after the pieces are joined, so a CR is also removed when its LF was in the next block.
    if (!m_carry.empty() && m_carry.back() == '\r')
        m_carry.pop_back();
    // line.text views m_line, so m_carry can be reused by the next call; the swap also keeps both
    // buffers' memory.
    m_line.swap(m_carry);
    line.text = m_line;
    return true;
}

} // namespace qm37
