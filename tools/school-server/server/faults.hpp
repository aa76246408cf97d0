#pragma once
// Fault injection for tests: per endpoint, a delay, a canned answer, a broken answer, or a
// dropped connection (before or after the request is applied). Off until a test sets one.
#include "core/result.hpp"
#include "json_text.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orp::school {

enum class FaultMode {
  kDelay,           // wait, then answer normally
  kStatus,          // answer status with body and content type, without handling the request
  kEmpty,           // answer status with an empty body
  kNonJson,         // answer 200 with an HTML page instead of JSON
  kMalformed,       // answer 200 with truncated JSON
  kDrop,            // close the connection without handling the request
  kDropAfterApply,  // handle the request, then close the connection without answering
  kRefuse,          // push: report the operations of one entity type failed, apply the others
  kFile,            // answer status (200 by default) with the bytes of a file, streamed
};

struct Fault {
  std::string
      path;  // "/api/desktop/sync/push"; "/desktop/…" is read under /api; "*" suffix = prefix
  std::string method;  // empty = any
  int delayMs = 0;
  int status = 0;
  std::string body;
  std::string contentType;
  std::string entityType;  // mode refuse: the entity type refused; empty = every operation
  std::string file;        // mode file: absolute path of the file served as the answer
  FaultMode mode = FaultMode::kDelay;
  int remaining = -1;  // requests left to affect; -1 = until reset
};

Result<Fault> parseFault(const json::value& request);
json::object describeFault(const Fault& fault);

class FaultTable {
 public:
  void set(Fault fault);
  void reset();
  // The fault for this request, counting it against its remaining uses.
  std::optional<Fault> take(std::string_view method, std::string_view path);
  json::array list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace orp::school
