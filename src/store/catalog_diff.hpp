#pragma once
// What changed between the document in memory and the one a download gives, as edits of its
// lists. A download usually brings a handful of records the other computers changed; made as
// edits, it leaves the indexes beside the document to follow them, where replacing the whole
// document would have them all built again (a third of a second on a very large school).
#include "store/list_edits.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orp::store {

// Equality of two JSON values, as json::value's operator== says it, read faster when the members
// of objects come in the same order in both (records of one server always do).
bool sameValue(const boost::json::value& a, const boost::json::value& b);

// One edit of a list, to be made in the order given: Insert and Replace put `record` (a record of
// the other document) at `position`, Erase takes the record at `position` out.
struct PlannedEdit {
  CatalogEdit::Kind kind = CatalogEdit::Kind::Insert;
  std::string_view list;
  std::size_t position = 0;
  const boost::json::value* record = nullptr;
};

// The edits that turn `current` into a document equal to `next`, when both have the same members,
// every member that is not a record list (or not a list in both) is equal, and at most `maxEdits`
// edits do it; nothing otherwise. Records the same in both at the start and at the end of a list
// are kept; in between, the list's extra records are taken as put first (or taken out first) and
// the rest compared one for one.
std::optional<std::vector<PlannedEdit>> planCatalogEdits(const boost::json::object& current,
                                                         const boost::json::object& next,
                                                         std::size_t maxEdits);

}  // namespace orp::store
