/*
 * Turns the body of a failed answer into one sentence for the user. rawErrorMessage looks for the
 * server's own words, first in the parsed JSON, then in the page text, and falls back to the
 * status and path. displayedErrorMessage then takes such a raw text and replaces known technical
 * wording with a fixed sentence. documentErrorMessage serves document requests and does not show
 * untagged body text. Text taken from pages passes through collapseWhitespace, so it fits on one
 * line.
 */
#include "api/error_messages.hpp"

#include "api/json_text.hpp"

#include <array>
#include <cctype>

namespace orp::api {
namespace json = boost::json;

namespace {

// Byte length of the white-space character starting at `i`, 0 when there is none. Covers the
// ASCII spaces and the Unicode spaces a browser's \s matches (no-break, em, ideographic, BOM...).
std::size_t whitespaceAt(std::string_view s, std::size_t i) {
  // Reads 0 past the end, which matches none of the bytes tested below, so a sequence cut off at
  // the end needs no check of its own.
  const auto byte = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && byte(1) == 0xA0) return 2;                     // U+00A0
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    const unsigned char c2 = byte(2);
    // Third bytes of U+2000 to U+200A, U+2028, U+2029 and U+202F. The zero-width space U+200B
    // (0x8B) is not counted.
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  if (c == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return 3;  // U+FEFF
  return 0;
}

// Length of the UTF-8 character at `i`; a malformed byte counts as one character on its own.
std::size_t charLengthAt(std::string_view s, std::size_t i) {
  // `i` must lie inside the text.
  const auto c = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 0xC3 starts a 2-byte character. A stray continuation byte
  // such as 0xA9 fits no pattern and counts as 1.
  const std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 1;
  if (i + len > s.size()) return 1;
  // Without this check a broken sequence would swallow the valid characters after it.
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

char lower(char c) {
  // std::tolower is undefined for negative values, which bytes of accented letters can be where
  // char is signed.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != lower(word[k])) return false;
  return true;
}

std::size_t skipAsciiSpace(std::string_view s, std::size_t at) {
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// Where the content of `<div class="exception-message ...">` begins, or npos. Only a div whose
// single attribute is that class is taken, as on the server's error pages.
std::size_t exceptionMessageContent(std::string_view body) {
  for (std::size_t at = 0; at < body.size(); ++at) {
    if (body[at] != '<' || !startsWithNoCase(body, at + 1, "div")) continue;
    std::size_t p = at + 4;
    const std::size_t afterTag = p;
    p = skipAsciiSpace(body, p);
    // At least one space must follow the tag name, which rules out longer names such as <divider>.
    if (p == afterTag || !startsWithNoCase(body, p, "class")) continue;
    p = skipAsciiSpace(body, p + 5);
    if (p >= body.size() || body[p] != '=') continue;
    p = skipAsciiSpace(body, p + 1);
    // Compares the start of the class value, so further classes may follow, as in
    // "exception-message mt-2".
    if (p >= body.size() || body[p] != '"' || !startsWithNoCase(body, p + 1, "exception-message"))
      continue;
    const std::size_t closeQuote = body.find('"', p + 1);
    // With no quote left in the body, no later div could match either, so the scan ends.
    if (closeQuote == std::string_view::npos) return std::string_view::npos;
    p = skipAsciiSpace(body, closeQuote + 1);
    // Another attribute after the class means this is not the expected div; the search goes on
    // with the next one.
    if (p < body.size() && body[p] == '>') return p + 1;
  }
  return std::string_view::npos;
}

std::string exceptionMessageText(std::string_view body) {
  const std::size_t start = exceptionMessageContent(body);
  if (start == std::string_view::npos) return {};
  // The text stops at the next tag of any kind: "Table <b>x</b>" gives "Table".
  const std::size_t end = body.find('<', start);
  return collapseWhitespace(body.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string titleText(std::string_view body) {
  constexpr std::string_view open = "<title>", close = "</title>";
  const std::size_t start = body.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = body.find(close, start + open.size());
  // An unclosed title gives nothing, rather than the rest of the page.
  if (end == std::string_view::npos) return {};
  return collapseWhitespace(body.substr(start + open.size(), end - start - open.size()));
}

// A non-empty string member, else empty.
std::string textMember(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  if (!v || !v->is_string()) return {};
  return std::string(v->get_string());
}

// The first element of a list member when it is non-empty text, else empty.
std::string firstOfList(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  // The test for an empty list must precede front(), which is undefined on one.
  if (!v || !v->is_array() || v->get_array().empty()) return {};
  const auto& first = v->get_array().front();
  return first.is_string() ? std::string(first.get_string()) : std::string();
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string collapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t ws = whitespaceAt(text, i)) {
      // A space is remembered, not written: at the start it is dropped, and at the end no
      // character follows to bring it out. "  a \n b " becomes "a b".
      pendingSpace = !out.empty();
      i += ws;
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += text[i++];
  }
  return out;
}

std::string firstChars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // Steps over whole characters, so the cut does not split one: two characters of "été" give "ét",
  // which is 3 bytes.
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += charLengthAt(text, i);
  return std::string(text.substr(0, i));
}

std::string extractTaggedErrorText(std::string_view body) {
  if (auto text = exceptionMessageText(body); !text.empty()) return text;
  return titleText(body);
}

std::string extractErrorText(std::string_view body) {
  if (auto text = extractTaggedErrorText(body); !text.empty()) return text;
  // Reached when the body has neither an exception text nor a title. Collapsing comes before the
  // cut, so runs of spaces don't use up the limit.
  return firstChars(collapseWhitespace(body), kMaxPlainErrorChars);
}

std::string rawErrorMessage(const json::value& parsed, std::string_view body, int status,
                            std::string_view path) {
  // A general message wins over the e-mail field's errors, which may stand at the top level or
  // under "errors". JSON that isn't an object goes straight to the text search.
  if (const auto* object = parsed.if_object()) {
    if (auto m = textMember(*object, "message"); !m.empty()) return m;
    if (auto m = firstOfList(*object, "email"); !m.empty()) return m;
    if (const auto* errors = object->if_contains("errors"); errors && errors->is_object())
      if (auto m = firstOfList(errors->get_object(), "email"); !m.empty()) return m;
  }
  if (auto text = extractErrorText(body); !text.empty()) return text;
  return "Erreur HTTP " + std::to_string(status) + " sur " + std::string(path);
}

std::string displayedErrorMessage(std::string raw) {
  // Database errors are tested first and kept as they are, since their text may also contain words
  // such as "Connection" that would replace them below.
  if (containsAny(raw, {"SQLSTATE", "Column not found", "Unknown column"})) return raw;
  if (containsAny(raw, {"Connection", "timeout", "network"})) return kConnectionProblemMessage;
  // Also catches the fallback of rawErrorMessage: "Erreur HTTP 401 sur ..." becomes the session
  // sentence. The order decides when several words occur.
  if (containsAny(raw, {"401", "403", "unauthorized"})) return kSessionExpiredMessage;
  if (containsAny(raw, {"validation", "required"})) return kInvalidDataMessage;
  return raw;
}

std::string documentErrorMessage(int status, std::string_view body) {
  // The tag search runs only when the body is not JSON. Valid JSON without either member goes
  // straight to the sentence with the status, such as "Document indisponible (404).".
  if (auto parsed = parseJson(body)) {
    if (const auto* object = parsed->if_object()) {
      if (auto m = textMember(*object, "message"); !m.empty()) return m;
      if (auto m = textMember(*object, "error"); !m.empty()) return m;
    }
  } else if (auto text = extractTaggedErrorText(body); !text.empty()) {
    return text;
  }
  return "Document indisponible (" + std::to_string(status) + ").";
}

}  // namespace orp::api
