// The name under which a received document body is stored in the working
// directory: the document name, its extension set from an image content type,
// and a fixed default when the result is not a plain, harmless file name.
#pragma once

#include <string>
#include <string_view>

namespace qm37
{

// Where a body goes when its own name cannot be used.
inline constexpr char kDefaultStoredFileName[] = "HttpTst.htm";

// "gif", "jpg" or "bmp" for the image types "image/gif", "image/jpeg" and
// "image/bmp" (compared exactly); "" for any other type.
std::string extensionForContentType(std::string_view contentType);

// True when name can be created in the working directory without reaching
// elsewhere or clobbering something of ours: not empty, not "." or "..", only
// ASCII letters, digits, ".", "-" and "_", beginning with a letter or digit,
// not the settings file "QM37ini.txt" and not a Windows device name (CON,
// PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension), in any case.
bool isSafeStoredFileName(std::string_view name);

// The stored file's name for a document name and content type: the document
// name with its extension set by extensionForContentType (when that gives
// one), or "HttpTst.htm" when the result is not a safe name.
std::string storedFileName(std::string_view documentName, std::string_view contentType);

} // namespace qm37
