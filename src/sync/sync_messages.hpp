#pragma once
// The sentence a sync failure is recorded with.
#include <string>
#include <string_view>

namespace orp::sync {

// Texts of the HTTP client's own rules and database errors pass unchanged; connection, session
// and validation failures become fixed sentences; an empty text gets a sentence of its own.
std::string syncErrorMessage(std::string_view text);

}  // namespace orp::sync
