// SPDX-License-Identifier: GPL-3.0-or-later
// A lower limit on the size of files this process writes, for the life of
// the object, as a full disk would stop a write: past it a write fails with
// EFBIG (SIGXFSZ is ignored meanwhile, so it does not end the process).
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qm37::test
{

class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_oldHandler == SIG_ERR)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

  private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = SIG_ERR;
    bool m_active = false;
};

} // namespace qm37::test
