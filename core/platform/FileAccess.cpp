// SPDX-License-Identifier: GPL-3.0-or-later
// Write permission checks; see FileAccess.h.
#include "core/platform/FileAccess.h"

#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qm37
{

namespace fs = std::filesystem;

bool writableByBits(const fs::path& path)
{
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    if (ec)
        return false;
    const auto anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((perms & anyWrite) == fs::perms::none)
        return false;
#ifndef _WIN32
    // Also honour ownership for ordinary users; root passes here, which is
    // why the bits are checked above as well.
    if (::access(path.c_str(), W_OK) != 0)
        return false;
#endif
    return true;
}

} // namespace qm37
