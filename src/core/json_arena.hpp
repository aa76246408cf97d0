#pragma once
// Parsing a large document (a school's catalog) into one arena of its own, in which each member
// name is stored once and equal texts share their bytes: tens of thousands of records repeat the
// same twenty names, and their copies were an eighth of the parsed document's memory; the fee
// labels, classes, cashiers and student names each payment repeats were a tenth more.
#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace orp::json_arena {

// Distinct member names one parse shares at most; names beyond them are stored per record as
// usual, so a text made of millions of different names costs no more than a plain parse.
inline constexpr std::size_t kMaxSharedNames = 4096;

// Slots of the table that finds a text seen before, at most (a power of two; fewer for a short
// text).
inline constexpr std::size_t kSharedTextSlots = std::size_t{1} << 16;

// The value of `text` allocated from a new arena (a monotonic resource, given back whole with
// the last value that uses it); ec is set, and the value null, when the text is not JSON or
// breaks `options`. The result is an ordinary value, and copies into other memory own their
// bytes. Member names cannot be changed in place. A text value can, through json::string's own
// modifiers (assign, append, clear, operator[]...), which would change every record that shares
// it: change a member of a parsed document by assigning the member (`record[key] = text`, a new
// value), as the store does, never through a json::string&.
boost::json::value parse(std::string_view text, boost::system::error_code& ec,
                         const boost::json::parse_options& options = {});

}  // namespace orp::json_arena
