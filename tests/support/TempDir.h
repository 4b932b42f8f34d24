// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary directory that a test may also make the working directory;
// removed, and the old working directory restored, when it goes.
#pragma once

#include <filesystem>
#include <string>

namespace qm37::test
{

class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

    // Makes this directory the process's working directory until destruction.
    void enter();

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

} // namespace qm37::test
