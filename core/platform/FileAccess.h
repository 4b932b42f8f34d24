// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file or folder may be written, asked before anything is changed.
#pragma once

#include <filesystem>

namespace qm37
{

// True when the node at path (a link is followed) carries a write permission
// bit and, on POSIX systems, this process may write it. Root may write
// anything, so the bits are looked at too: a read-only file stays read-only
// for root as well.
bool writableByBits(const std::filesystem::path& path);

} // namespace qm37
