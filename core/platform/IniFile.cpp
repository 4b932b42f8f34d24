// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: its text rules over its atomic replacement; see IniFile.h.
#include "core/platform/IniFile.h"

namespace qm37
{

// Reads and writes settings through one AtomicFile and keeps no parsed copy, so each read loads
// the file again. Integers travel through the string methods. A failed read falls back to the
// caller's default, while a failed write throws IniWriteError.
IniWriteError::IniWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName)
{
}

IniFile::IniFile(std::string fileName) : m_file(std::move(fileName), kMaxBytes) {}

std::string IniFile::unreadableReason() const
{
    // The file is read only for the reason; its bytes are dropped.
    std::string why;
    (void)m_file.read(&why);
    return why;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    auto bytes = m_file.read();
    // A missing, oversized or unreadable file looks the same as an absent key here;
    // unreadableReason tells them apart.
    if (!bytes)
        return std::string(defaultValue);
    auto value = ini::readValue(std::move(*bytes), section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const
{
    return parseIniInteger(readString(section, key, "")).value_or(defaultValue);
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    // The change is applied to the bytes that edit has just read, not to those of an earlier
    // readString.
    const auto result = m_file.edit([&](std::string current) {
        return ini::writeValue(std::move(current), section, key, value);
    });
    // Whatever the cause, the caller learns only which file it was.
    if (result != AtomicFile::Result::Replaced)
        throw IniWriteError(m_file.name());
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    writeString(section, key, std::to_string(value));
}

} // namespace qm37
