#pragma once
// Query strings of the Desktop API, form-encoded.
#include <cstdint>
#include <string>
#include <string_view>

namespace orp::api {

// The filters of the result endpoints, as the screens hold them (ids as text). An empty member
// is left out of the query; `search` is trimmed first.
struct ResultQuery {
  std::string yearId;
  std::string sectionId;
  std::string optionId;
  std::string classeId;
  std::string indiceId;
  std::string semestreId;
  std::string periodeId;
  std::string search;
};

// application/x-www-form-urlencoded: letters, digits and *-._ kept, space as '+', every other
// byte as %XX.
std::string formEncode(std::string_view text);

// "?year_id=…&section_id=…" in the fixed order year, section, option, class, index, semester,
// period, search; "" when every member is empty.
std::string buildResultQuery(const ResultQuery& query);

// "?year_id={id}" for a non-zero id, else "".
std::string yearQuery(std::int64_t yearId);

}  // namespace orp::api
