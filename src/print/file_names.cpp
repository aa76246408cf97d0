#include "print/file_names.hpp"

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

}  // namespace

std::string safeFileName(std::string_view suggested, std::string_view fallback) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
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
