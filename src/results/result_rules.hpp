#pragma once
// Rules of the academic results screens that do not depend on a request: which filters exist,
// what each filter state asks the server, how places and colours from the server are shown.
#include "api/query.hpp"
#include "catalog/records.hpp"
#include "students/student_list.hpp"
#include "widgets/form_controls.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::results {

// The filters of the results screen, ids as text; empty means not chosen.
struct ResultFilters {
  std::string search;
  std::string section;
  std::string option;
  std::string classe;
  std::string index;
  std::string semester;
  std::string period;
};

// The query every request of the results screen carries (the builder drops empty values and
// trims the search).
api::ResultQuery resultQuery(const ResultFilters& filters, std::string yearId);

// The section rules the student screens already apply.
using students::classesOfSection;
using students::optionsOfSection;
using students::sectionHasOptions;
// The catalog's `section` name of a section id; empty when unknown.
std::string sectionName(const boost::json::object& catalog, std::string_view sectionId);
// The only section's id when the catalog holds exactly one, else empty.
std::string singleSectionId(const boost::json::object& catalog);
// Indices are offered unless the school turned them off or the catalog has none.
bool indicesOffered(const boost::json::object& catalog);

// Which filter fields the results screen shows, and how the semester field reads.
struct FilterFields {
  bool option = false;
  bool index = false;
  bool period = false;
  std::string_view semesterCaption;  // "Trimestre" for a nursery class, else "Semestre"
};
FilterFields filterFields(const boost::json::object& catalog, const ResultFilters& filters,
                          bool nursery);

// A field of the results screens' filter bars: caption and drop-down in one label.
inline widgets::ControlOptions filterBarField(std::string_view changeAction,
                                              bool disabled = false) {
  return {.disabled = disabled,
          .changeAction = changeAction,
          .layout = widgets::FieldLayout::Wrapped,
          .fieldClass = "results-field"};
}

// A filter's choices: the optional first entry (nothing chosen), then each record's id and name.
template <class View>
widgets::Choices choicesOf(const std::vector<const boost::json::object*>& records,
                           const char* first) {
  widgets::Choices out;
  if (first) out.emplace_back("", first);
  for (const auto* record : records) {
    const View view(*record);
    out.emplace_back(view.id().text(), view.name());
  }
  return out;
}
template <class View>
widgets::Choices choicesOf(catalog::Records<View> records, const char* first) {
  std::vector<const boost::json::object*> all;
  for (const View record : records) all.push_back(&record.record());
  return choicesOf<View>(all, first);
}

// The column titles of the ranked table.
std::vector<std::string_view> tableColumns(bool nursery);

// The place in the ranked table: "1" with "er", "2" with "ème"; nothing (the "N/A" badge) when
// the student has no notes or the place is not a number.
struct TablePlace {
  std::string number;
  std::string_view suffix;
};
std::optional<TablePlace> tablePlace(const boost::json::value* place, bool hasNotes);
// The place in a student's detail: "1er", "2e", or "N/A".
std::string detailPlace(const boost::json::value* place);

// A colour from the server is used only as "#" and 3 or 6 hexadecimal digits.
bool isColorHex(std::string_view text);

// `nom`, `postnom`, `prenom`, the non-empty ones joined by single spaces.
std::string resultName(const boost::json::object& result);
// The name as the thermal form prints it: its first 50 characters.
std::string thermalName(std::string_view name);
inline constexpr std::size_t kThermalNameChars = 50;

}  // namespace orp::results
