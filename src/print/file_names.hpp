#pragma once
// Names offered for saved files: whatever a screen builds from a record, the result is a plain
// base name that cannot leave the chosen folder.
#include <string>
#include <string_view>

namespace orp::print {

// One plain file name: path separators made dashes, without control characters, without ".."
// and without leading dots or spaces, cut to 200 bytes on a character boundary with its
// extension kept; `fallback` when nothing is left.
std::string safeFileName(std::string_view suggested, std::string_view fallback = "export");

// safeFileName with ".png" appended unless it already ends with ".png".
std::string pngFileName(std::string_view suggested);

}  // namespace orp::print
