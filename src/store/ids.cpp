/*
 * Reads the wall clock, makes record ids and renders epoch milliseconds as UTC text; the only
 * state kept between calls is the last local id.
 */
#include "store/ids.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orp::store {

std::int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string newUuid() {
  // random_generator_pure draws every UUID from the OS entropy source, never a seeded PRNG.
  boost::uuids::random_generator_pure generate;
  return boost::uuids::to_string(generate());
}

std::int64_t nextLocalId(std::int64_t nowMs) {
  static std::atomic<std::int64_t> last{0};
  std::int64_t previous = last.load();
  std::int64_t next = 0;
  do {
    // A failed exchange reloads previous, so next is worked out again from the newer id: with last
    // at 1000, a call at 1000 or 990 gives 1001.
    next = nowMs > previous ? nowMs : previous + 1;
  } while (!last.compare_exchange_weak(previous, next));
  return next;
}

namespace {

std::tm utcParts(std::int64_t epochMs) {
  // Division truncates toward zero, so a negative remainder takes one second off: -1 ms gives
  // second -1, matched by 999 in isoUtc's millis.
  const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000 - (epochMs % 1000 < 0));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

std::string isoUtc(std::int64_t epochMs) {
  const auto parts = utcParts(epochMs);
  const int millis = static_cast<int>(((epochMs % 1000) + 1000) % 1000);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return buffer;
}

std::string utcDate(std::int64_t epochMs) {
  // Ten characters cover the date while the year has four digits.
  return isoUtc(epochMs).substr(0, 10);
}

}  // namespace orp::store
