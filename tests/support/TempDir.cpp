// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TempDir.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

#ifdef _WIN32
#include <random>
#endif

namespace qm37::test
{

#ifdef _WIN32
// No mkdtemp here: try random names until create_directory makes a new one,
// which it does atomically.
TempDir::TempDir()
{
    // Seeded once per process; later directories go on drawing from the same sequence.
    static std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[40];
        // The mask keeps 48 bits, which print as exactly 12 hex digits, so a name takes 10 + 12 +
        // 1 = 23 of the 40 bytes.
        std::snprintf(name, sizeof name, "qm37-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        std::error_code ec;
        // False means the name exists or creation failed; either way the next attempt draws
        // another name, and 16 misses end in the throw.
        if (std::filesystem::create_directory(base / name, ec)) {
            m_path = base / name;
            return;
        }
    }
    throw std::runtime_error("TempDir: cannot create a temporary directory");
}
#else
TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm37-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("TempDir: mkdtemp failed");
    m_path = pattern;
}
#endif

TempDir::~TempDir()
{
    // Passed to the filesystem calls so that they report errors here instead of throwing out of a
    // destructor; cleanup goes on as far as it can.
    std::error_code ec;
    if (!m_previous.empty())
        std::filesystem::current_path(m_previous, ec);
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The walk yields only what lies below m_path, so the directory itself is handled separately.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::enter()
{
    // Only the first call records the old directory. A second would otherwise store m_path, and
    // the destructor would return to the directory it is about to remove.
    if (m_previous.empty())
        m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open also ends here, because it leaves the stream failed and the write above does
    // nothing.
    if (!out)
        throw std::runtime_error("TempDir: cannot write " + name);
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("TempDir: cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qm37::test
