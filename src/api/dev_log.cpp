#include "api/dev_log.hpp"

#include <cstdio>
#include <mutex>

namespace orp::api {

void devLog(std::string_view line) {
  // Lines come from the core and the HTTP worker; keep them whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "[orp api] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace orp::api
