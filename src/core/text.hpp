#pragma once
// Text rules shared by every screen: trimming, and the case folding searches and printed
// headings use. They follow Unicode code points, never the process locale, so that "angèle"
// finds "ANGÈLE" and "œ" prints as "Œ" on every machine.
#include <string>
#include <string_view>

namespace orp::text {

// Without the spaces, tabs and line breaks at both ends.
std::string_view trim(std::string_view text);

// Lower case for ASCII and the Latin letters of U+00C0 to U+017F (accents kept: "É" → "é");
// every other byte unchanged. Searches compare texts folded with it.
std::string lowerCase(std::string_view text);

// Upper case for ASCII, the Latin letters of U+00E0 to U+017F, Greek and Cyrillic; every other
// character unchanged.
std::string upperCase(std::string_view text);
char32_t upperCodePoint(char32_t cp);

// Decodes the UTF-8 sequence at the start of `text` (`length` receives its byte count); a byte
// that starts no valid sequence reads as itself with a length of 1.
char32_t decodeFirst(std::string_view text, std::size_t& length);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace orp::text
