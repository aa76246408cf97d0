/*
 * Builds the query strings that follow a request path. Values are percent-encoded byte by byte,
 * while parameter names are literals and go out as written. No filter gives an empty string,
 * without a lone '?'.
 */
#include "api/query.hpp"
#include "core/text.hpp"

#include <array>
#include <utility>

namespace orp::api {

namespace {

bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string formEncode(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that a byte above 0x7F gives an index from 0 to 15 in both halves: é, bytes C3
    // A9, becomes %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string buildResultQuery(const ResultQuery& query) {
  const std::array<std::pair<const char*, std::string_view>, 8> parameters{{
      {"year_id", query.yearId},
      {"section_id", query.sectionId},
      {"option_id", query.optionId},
      {"classe_id", query.classeId},
      {"indice_id", query.indiceId},
      {"semestre_id", query.semestreId},
      {"periode_id", query.periodeId},
      {"search", text::trim(query.search)},
  }};
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (value.empty()) continue;
    // Chosen by what is already written, since leading filters may be skipped: only section 3 and
    // search "a b" give ?section_id=3&search=a+b.
    out += out.empty() ? '?' : '&';
    out += name;
    out += '=';
    out += formEncode(value);
  }
  return out;
}

std::string yearQuery(std::int64_t yearId) {
  return yearId == 0 ? std::string() : "?year_id=" + std::to_string(yearId);
}

}  // namespace orp::api
