#include "print/file_names.hpp"

#include <algorithm>

namespace orp::print {
namespace {

// Most file systems take 255 bytes per name; a margin leaves room for the " (2)" a save dialog
// adds.
constexpr std::size_t kMaxNameBytes = 200;

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string cutAt(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// A name cut to the limit keeps its extension (".csv", ".png").
std::string shortened(const std::string& name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= 8;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  std::string stem =
      cutAt(hasExtension ? name.substr(0, dot) : name, kMaxNameBytes - extension.size());
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  return stem + extension;
}

// The parts of a name between path separators, joined by dashes: a separator inside a name
// ("carte-KABILA/MUTOMBO") keeps the whole name as one file in the folder chosen, "carte-" and
// all, while the parts that only name folders ("", ".", "..") are dropped.
std::string joinedParts(std::string_view suggested) {
  std::string joined;
  while (!suggested.empty()) {
    const auto end = std::min(suggested.find_first_of("/\\"), suggested.size());
    const auto part = suggested.substr(0, end);
    suggested.remove_prefix(std::min(end + 1, suggested.size()));
    if (part.empty() || part == "." || part == "..") continue;
    if (!joined.empty()) joined += '-';
    joined += part;
  }
  return joined;
}

}  // namespace

std::string safeFileName(std::string_view suggested, std::string_view fallback) {
  std::string name;
  for (char c : joinedParts(suggested)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    if (c == '.' && !name.empty() && name.back() == '.') continue;  // ".." never survives
    if ((c == '.' || c == ' ') && name.empty()) continue;           // nor a hidden or blank start
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string(fallback) : shortened(name);
}

std::string pngFileName(std::string_view suggested) {
  std::string name = safeFileName(suggested);
  if (!name.ends_with(".png")) name += ".png";
  return name;
}

}  // namespace orp::print
