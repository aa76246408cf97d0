#include "print/file_names.hpp"

namespace orp::print {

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
  return name.empty() ? std::string(fallback) : name;
}

std::string pngFileName(std::string_view suggested) {
  std::string name = safeFileName(suggested);
  if (!name.ends_with(".png")) name += ".png";
  return name;
}

}  // namespace orp::print
