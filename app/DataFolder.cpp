// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DataFolder.h"

#include "core/platform/FolderLock.h"
#include "core/settings/Defaults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qm37
{

namespace
{

// Finds the user's data folder from the environment, makes it and moves the process into it, and
// locks the folder the process works in. A variable that is unset, empty or relative counts as
// missing, which lets dataFolder fall back from one variable to the next. The lock is taken on
// whatever folder is current, so enterDataFolder has to come before lockWorkingFolder when the
// data folder is wanted. Failures come back as text for the user, with empty text for success.
std::filesystem::path absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

// Makes one folder; an existing one is left as it is, mode and all.
std::error_code makeFolder(const std::filesystem::path& folder)
{
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    return ec;
#else
    // EEXIST counts as success, so starting again in a folder made earlier works. A plain file of
    // that name passes here too, and shows up as an error at the next part or on entering the
    // folder.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return {};
    return std::error_code(errno, std::generic_category());
#endif
}

} // namespace

std::filesystem::path dataFolder()
{
    std::filesystem::path base = absoluteFromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        const std::filesystem::path home = absoluteFromEnvironment("HOME");
        if (home.empty())
            return {};
        base = home / ".local" / "share";
    }
    return base / "qm37";
}

std::string enterDataFolder()
{
    const std::filesystem::path folder = dataFolder();
    if (folder.empty())
        return "cannot find the data folder: neither XDG_DATA_HOME nor HOME is an absolute path";
    std::filesystem::path made;
    // Grows the path one part at a time, parents first: /home, /home/ann, /home/ann/.local and so
    // on. The first failure stops it, and folders already made stay.
    for (const auto& part : folder) {
        made /= part;
        // The root always exists and is not one to make.
        if (made == made.root_path())
            continue;
        if (const std::error_code ec = makeFolder(made))
            return "cannot make the data folder " + made.string() + ": " + ec.message();
    }
    std::error_code ec;
    // From here on, relative file names in the whole process refer to the data folder.
    std::filesystem::current_path(folder, ec);
    if (ec)
        return "cannot enter the data folder " + folder.string() + ": " + ec.message();
    return {};
}

std::string lockWorkingFolder(FolderLock& lock)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    // The name serves the messages only: when the current path cannot be read it is shown as "."
    // and the lock is still tried.
    const std::string name = ec ? std::string(".") : folder.string();
    switch (lock.tryLock(defaults::kLockFileName)) {
    case FolderLock::Outcome::Taken:
        return {};
    case FolderLock::Outcome::HeldElsewhere:
        return "Another QM37 is using this folder: " + name + ".";
    case FolderLock::Outcome::Failed:
        break;
    }
    return "Cannot lock the folder " + name + " for QM37: " + defaults::kLockFileName + ": " +
           lock.error() + ".";
}

} // namespace qm37
