// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the document-name rule and the stored-file name rule. The input
// holds three texts separated by NUL bytes: a request path, the path of a
// redirect's location and a content type (missing parts are empty).
//
// Properties: a document name is "document.htm" or the last segment of the
// path before its "?", cut to 255 characters; the content type changes it
// only for "text/html", and then only to an ".htm" name; every stored-file
// name is a plain, visible name that is never the settings file nor a device,
// nor a name Windows would shorten (a trailing dot or space),
// and it is the document name itself unless that was unsafe or an image type
// set its extension; the safe-name rule never accepts what an independent
// check of plain, visible names rejects.
#include "core/platform/DocumentName.h"
#include "core/reading/StoredDocument.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace
{

using qm37::fuzz::isPlainVisibleName;
using qm37::fuzz::isSettingsFileName;

std::string_view nextPart(std::string_view& rest)
{
    const std::size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// Windows drops a trailing dot or space, so such a name is another file there.
bool endsInDotOrSpace(std::string_view name)
{
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// Names Windows opens as devices, whatever extension follows.
bool isDeviceName(std::string_view name)
{
    const std::string base = lowered(name.substr(0, name.find('.')));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

std::string stem(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

void checkStoredName(const std::string& documentName, std::string_view contentType)
{
    const std::string stored = qm37::storedFileName(documentName, contentType);
    QM37_FUZZ_CHECK(isPlainVisibleName(stored));
    QM37_FUZZ_CHECK(!isSettingsFileName(stored));
    QM37_FUZZ_CHECK(!isDeviceName(stored));
    QM37_FUZZ_CHECK(!endsInDotOrSpace(stored));
    if (stored == qm37::kDefaultStoredFileName)
        return;
    const bool image =
        contentType == "image/gif" || contentType == "image/jpeg" || contentType == "image/bmp";
    if (!image) {
        QM37_FUZZ_CHECK(stored == documentName);
        return;
    }
    QM37_FUZZ_CHECK(stem(stored) == stem(documentName));
    const std::string extension = stored.substr(stored.rfind('.') + 1);
    QM37_FUZZ_CHECK(extension == (contentType == "image/gif"    ? "gif"
                                  : contentType == "image/jpeg" ? "jpg"
                                                                : "bmp"));
}

void checkPath(std::string_view path, std::string_view contentType)
{
    const std::string name = qm37::documentNameFromPath(path);
    const std::string_view beforeQuery = path.substr(0, path.find('?'));
    if (beforeQuery.empty() || beforeQuery.back() == '/') {
        QM37_FUZZ_CHECK(name == qm37::kDefaultDocumentName);
    } else {
        const std::size_t slash = beforeQuery.rfind('/');
        const std::string_view segment =
            slash == std::string_view::npos ? beforeQuery : beforeQuery.substr(slash + 1);
        QM37_FUZZ_CHECK(name == segment.substr(0, 255));
    }

    const std::string typed = qm37::documentNameForContentType(name, contentType);
    if (typed != name) {
        QM37_FUZZ_CHECK(contentType == "text/html");
        QM37_FUZZ_CHECK(typed.size() >= 4 && typed.compare(typed.size() - 4, 4, ".htm") == 0);
    }
    checkStoredName(name, contentType);
    checkStoredName(typed, contentType);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view path = nextPart(rest);
    const std::string_view location = nextPart(rest);
    const std::string_view contentType = nextPart(rest);

    checkPath(path, contentType);
    checkPath(location, contentType);
    // Any text at all as a document name, as a unit could make one up.
    checkStoredName(std::string(path), contentType);

    for (const std::string_view name : {path, location, contentType})
        if (qm37::isSafeStoredFileName(name))
            QM37_FUZZ_CHECK(isPlainVisibleName(name) && !isSettingsFileName(name) &&
                            !isDeviceName(name) && !endsInDotOrSpace(name));
    return 0;
}
