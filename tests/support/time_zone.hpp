#pragma once
// Local-time rules are checked in a fixed zone, whatever the machine's: the zone is set for the
// guard's life and the previous one is put back after it.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orp::testing {

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace orp::testing
