// SPDX-License-Identifier: GPL-3.0-or-later
// Document names of HTTP requests.
#include "core/platform/DocumentName.h"

#include "core/platform/Ascii.h"

#include <algorithm>
#include <cstddef>

namespace qm37
{

namespace
{

// Names a document in two steps using text rules alone: documentNameFromPath takes the name from
// the request path, and documentNameForContentType can then change its extension once the content
// type is known.
constexpr std::size_t kMaxDocumentNameLength = 255;

} // namespace

std::string documentNameFromPath(std::string_view path)
{
    // Without a "?", find gives npos and substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    if (path.empty() || path.back() == '/')
        return kDefaultDocumentName;
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.substr(0, kMaxDocumentNameLength));
}

std::string fileExtension(std::string_view name)
{
    // Whichever of the three characters comes last decides: a.tar.gz gives .gz, while a.b:c gives
    // nothing.
    const std::size_t last = name.find_last_of(".:\\");
    if (last == std::string_view::npos || name[last] != '.')
        return {};
    return std::string(name.substr(last));
}

std::string replaceFileExtension(std::string_view name, std::string_view ext)
{
    const std::size_t dot = name.rfind('.');
    // Without a dot, npos keeps the whole name, so page becomes page.htm.
    std::string result(name.substr(0, dot));
    result += '.';
    result += ext;
    return result;
}

std::string documentNameForContentType(std::string_view name, std::string_view contentType)
{
    const std::string ext = fileExtension(name);
    if ((ext.empty() || ascii::equalsIgnoringCase(ext, ".exe")) && contentType == "text/html")
        return replaceFileExtension(name, "htm");
    return std::string(name);
}

} // namespace qm37
