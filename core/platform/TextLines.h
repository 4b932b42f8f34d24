// SPDX-License-Identifier: GPL-3.0-or-later
// What a text panel makes of a stream of bytes it loads: the text ends at the
// first NUL byte and is split into lines at CR LF, a lone CR and a lone LF.
// Lines hold bytes, one byte per character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// The loaded lines, each followed by "\n": "a\r\nb" gives "a\nb\n". A CR LF
// pair is one break, LF CR two; a final break adds no empty line; nothing
// from the first NUL byte on is kept. One pass, sized once, for documents of
// many megabytes.
std::string normalizeLoadedText(std::string_view bytes);

// The same lines as a list (without their breaks).
std::vector<std::string> splitLoadedLines(std::string_view bytes);

} // namespace qm37
