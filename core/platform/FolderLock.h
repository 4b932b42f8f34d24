// SPDX-License-Identifier: GPL-3.0-or-later
// One QM37 per working folder. Two in one folder would replace each other's
// stored documents and save over each other's settings, so each takes an
// exclusive lock on a lock file in its folder before it sends anything or
// opens any other file, and holds it while it runs.
//
// The lock is the system's own (flock on POSIX systems, LockFileEx on
// Windows): it belongs to the open file, and the system drops it when the
// process ends, however it ends. A lock file left behind by a process that
// was killed therefore never blocks the next start; the file itself stays
// and is used again. Nothing is written to it.
#pragma once

#include <cstdint>
#include <string>

namespace qm37
{

class FolderLock
{
  public:
    enum class Outcome {
        Taken,         // this process holds the folder now
        HeldElsewhere, // another process holds it
        Failed,        // the lock file cannot be used: error() says why
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Tries once, without waiting, to lock the file at path, creating it
    // when it is missing. Only a regular file is used: a link (even to a
    // regular file), a FIFO, a device or a folder in its place is left as it
    // is and gives Failed.
    Outcome tryLock(const std::string& path);

    bool held() const { return m_handle != kNone; }
    // Why the last tryLock failed, in the system's words.
    const std::string& error() const { return m_error; }

    // Lets the lock go (the destructor does too).
    void release();

  private:
    static constexpr std::intptr_t kNone = -1;
    // A file descriptor, or a HANDLE on Windows.
    std::intptr_t m_handle = kNone;
    std::string m_error;
};

} // namespace qm37
