#pragma once
// Applies the operations of one push: idempotent per operation UUID, local ids mapped to
// server ids per device, each operation accepted or failed on its own.
#include "storage.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orp::school {

struct PushRequest {
  const Account* account = nullptr;
  std::string deviceUuid;
  std::int64_t yearId = 0;
  std::string now;  // ISO 8601 UTC
  // Fault injection: operations of this entity type (every one when empty) are reported failed
  // with this message and not applied.
  std::optional<std::string> refusedEntityType;
  std::string refusalMessage;
};

struct PushOutcome {
  json::array accepted;
  json::array failed;
  bool changed = false;  // something was written: cached catalogs are stale
  std::set<std::string, std::less<>> changedLists;  // catalog lists that were written
};

PushOutcome applyPush(Storage& storage, const PushRequest& request, const json::array& operations);

}  // namespace orp::school
