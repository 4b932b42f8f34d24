// Names of stored document files.
#include "reading/StoredDocument.h"

#include "platform/core/DocumentName.h"

#include <algorithm>
#include <array>

namespace qm37
{

namespace
{

// The settings file lives in the same directory; a document must never
// overwrite it.
constexpr std::string_view kSettingsFileName = "qm37ini.txt";

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), asciiLower);
    return lowered;
}

// Windows opens a device for these names whatever extension follows.
bool isWindowsDeviceName(std::string_view lowered)
{
    const std::string_view base = lowered.substr(0, lowered.find('.'));
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end())
        return true;
    return base.size() == 4 && (base.substr(0, 3) == "com" || base.substr(0, 3) == "lpt") &&
           base[3] >= '0' && base[3] <= '9';
}

} // namespace

std::string extensionForContentType(std::string_view contentType)
{
    if (contentType == "image/gif")
        return "gif";
    if (contentType == "image/jpeg")
        return "jpg";
    if (contentType == "image/bmp")
        return "bmp";
    return {};
}

bool isSafeStoredFileName(std::string_view name)
{
    if (name.empty() || !isAsciiLetterOrDigit(name.front()))
        return false; // also rules out ".", ".." and hidden files
    const bool plainCharacters = std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
    });
    if (!plainCharacters)
        return false; // no slash, backslash, colon or control character
    const std::string lowered = asciiLowered(name);
    return lowered != kSettingsFileName && !isWindowsDeviceName(lowered);
}

std::string storedFileName(std::string_view documentName, std::string_view contentType)
{
    const std::string ext = extensionForContentType(contentType);
    std::string name =
        ext.empty() ? std::string(documentName) : replaceFileExtension(documentName, ext);
    if (!isSafeStoredFileName(name))
        return kDefaultStoredFileName;
    return name;
}

} // namespace qm37
