#pragma once
// The catalog document of one school for one year, as the bootstrap sends it.
#include "storage.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orp::school {

// A student as enrolled in one year (class fields from that year's path entry), or nullopt
// when the student has no path entry for the year.
std::optional<json::object> studentForYear(const json::object& student, std::int64_t yearId);

// One list of the document as JSON text: "key":[...] (no separator).
std::string buildListText(Storage& storage, std::int64_t schoolId, std::int64_t yearId,
                          std::string_view key, bool newestFirst);

// The whole document as JSON text; record payloads are copied as stored, without re-parsing,
// except students, which take the year's class.
std::string buildCatalogText(Storage& storage, std::int64_t schoolId, std::int64_t yearId,
                             const json::object& settings);

}  // namespace orp::school
