// SPDX-License-Identifier: GPL-3.0-or-later
// The name of the document an HTTP request fetches, as the HTTP client
// computes it from the request path and the response's content type. The
// stored copy of a received body is named after it.
#pragma once

#include <string>
#include <string_view>

namespace qm37
{

// The name used when a path names no file (nothing left after the query is
// cut, or a path ending in "/").
inline constexpr char kDefaultDocumentName[] = "document.htm";

// The document name of a request path: the path is cut before its first "?";
// an empty rest or one ending in "/" gives "document.htm", otherwise the text
// after the last "/", at most 255 characters (the first 255 are kept).
std::string documentNameFromPath(std::string_view path);

// The extension of a name: from its last "." to its end, "." included, unless
// a ":" or a "\" stands after that "." (then the dot belongs to a folder or
// drive part, and the name has no extension). Empty when there is none.
std::string fileExtension(std::string_view name);

// Replaces everything after the last "." of name by ext (given without its
// dot); a name without any "." gets "." and ext appended.
std::string replaceFileExtension(std::string_view name, std::string_view ext);

// The name once a response header is known: a name without an extension, or
// with ".exe" in any letter case, fetched as exactly "text/html" becomes an
// ".htm" name. Every other name stays as it is.
std::string documentNameForContentType(std::string_view name, std::string_view contentType);

} // namespace qm37
