/*
 * Works on UTF-8 text with fixed code point ranges and keeps no state between calls. Upper-casing
 * decodes one code point, maps it and encodes it again, while lower-casing does all three inline
 * because its letters take one or two bytes. Nothing here reports an error: a byte that starts no
 * sequence is copied through.
 */
#include "core/text.hpp"

namespace orp::text {

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpaces = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// `text` must hold at least one byte, since the lead is read before any size check.
char32_t decodeFirst(std::string_view text, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t count = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 1;
  if (count > text.size()) count = 1;
  // Setting `count` to 1 also ends the loop: one bad byte rejects the whole sequence, and the
  // caller advances by a single byte.
  for (std::size_t i = 1; i < count; ++i)
    if ((byte(i) & 0xC0) != 0x80) count = 1;
  length = count;
  if (count == 1) return lead;
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t cp = lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    // Two-byte sequences hold every letter the rule covers (U+00C0 to U+017F).
    if ((c & 0xE0) != 0xC0 || i + 1 >= text.size() ||
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    // 0xD7 is the multiplication sign, not a letter. Capitals are even in the `|=` ranges and odd
    // in the last ones: 0x152 becomes 0x153, 0x139 becomes 0x13A. Each result still fits two
    // bytes.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
      cp += 0x20;
    else if (cp == 0x178)
      cp = 0xFF;
    else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177))
      cp |= 1u;
    else if (((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) && (cp & 1u))
      cp += 1;
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    ++i;
  }
  return out;
}

char32_t upperCodePoint(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 1) return cp - 1;
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 0) return cp - 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 1) return cp - 1;
  if (cp == 0x17A || cp == 0x17C || cp == 0x17E) return cp - 1;
  // 0x3C2, the final sigma, stays as it is because no capital sits 0x20 below it.
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 0;
    const auto cp = decodeFirst(text, length);
    // A byte that starts no valid sequence is copied as it is, never re-encoded.
    if (length == 1 && cp >= 0x80)
      out += text.front();
    else
      appendUtf8(out, upperCodePoint(cp));
    // `length` is at least 1 for non-empty text, so the loop ends.
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace orp::text
