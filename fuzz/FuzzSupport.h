// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the fuzz targets (Linux, clang and libFuzzer): a scratch folder on a
// memory file system, whole-file reads and writes, and a check that stops the run with a message
// when a property does not hold.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace qm37::fuzz
{

// A failed property is a finding: print what failed and crash, so libFuzzer
// keeps the input.
#define QM37_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// A fresh folder for this process, removed at its normal end, on /dev/shm when there is one: the
// targets write and sync files on every run, and a disk would make that slow.
inline std::filesystem::path scratchFolder(std::string_view target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern =
        (base / (std::string("qm37-") + std::string(target) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    // Removed when the run ends normally; a crash leaves it for a look.
    static std::vector<fs::path> made;
    if (made.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const fs::path& folder : made)
                fs::remove_all(folder, ignored);
        });
    made.emplace_back(pattern);
    return made.back();
}

inline std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Empties folder, keeping only the entry named keep.
inline void emptyFolder(const std::filesystem::path& folder, std::string_view keep = {})
{
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep)
            fs::remove_all(entry.path());
}

// A name a user sees as an ordinary file in the folder: not empty, not hidden
// (no leading "."), only letters, digits, ".", "-" and "_", so no separator,
// drive, stream or control character. Written apart from the program's own
// rule so that the two can check each other.
inline bool isPlainVisibleName(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

inline bool isSettingsFileName(std::string_view name)
{
    constexpr std::string_view settings = "qm37ini.txt";
    if (name.size() != settings.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != settings[i])
            return false;
    }
    return true;
}

} // namespace qm37::fuzz
