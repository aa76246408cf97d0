#pragma once
// The four tables of the local database, created at every start before anything else reads them.
#include "core/async.hpp"
#include "core/result.hpp"
#include "store/database.hpp"

#include <string_view>

namespace orp::store {

// The schema as one text: four CREATE TABLE IF NOT EXISTS statements.
extern const std::string_view kSchemaSql;

// Creates the missing tables (existing ones and their rows stay as they are) and writes the
// version row; stops at the first failing statement with its error.
Task<Result<void>> initSchema(Database& db);

}  // namespace orp::store
