// SPDX-License-Identifier: GPL-3.0-or-later
// Where QM37 keeps its settings file and stored documents when it is started
// from the desktop menu (qm37 --data-folder): the user's data folder for
// QM37, $XDG_DATA_HOME/qm37 or ~/.local/share/qm37. A start from a terminal
// keeps them in the folder it was started from instead.
#pragma once

#include <filesystem>
#include <string>

namespace qm37
{

class FolderLock;

// $XDG_DATA_HOME/qm37, or $HOME/.local/share/qm37 when XDG_DATA_HOME is
// unset, empty or not an absolute path (the base directory rule ignores a
// relative one). Empty when HOME is no absolute path either.
std::filesystem::path dataFolder();

// Makes the data folder, with its missing parents, each new one readable by
// its owner only (0700), and makes it the working folder. Returns what went
// wrong, for the user; empty on success.
std::string enterDataFolder();

// Locks the working folder for this QM37 (the lock file QM37.lock in it,
// see FolderLock), before anything else is read, written or sent there.
// Returns what to tell the user when it cannot, with its full stop:
// "Another QM37 is using this folder: FOLDER." when another holds it, or
// why the lock file cannot be used; empty when the lock is taken.
std::string lockWorkingFolder(FolderLock& lock);

} // namespace qm37
