#pragma once
// Ids and times the store gives to new records and outbox rows.
#include <cstdint>
#include <functional>
#include <string>

namespace orp::store {

// Milliseconds since the Unix epoch; injected so tests can place "now" anywhere.
using Clock = std::function<std::int64_t()>;
std::int64_t systemNowMs();

// A random UUID version 4 from the operating system's cryptographic source, lower-case.
std::string newUuid();

// A local id: the given time, or the last id given plus 1 when that is not larger, so two
// records created in the same millisecond never share an id. Shared by the whole process.
std::int64_t nextLocalId(std::int64_t nowMs);

// "2026-12-15T08:01:02.345Z".
std::string isoUtc(std::int64_t epochMs);
// "2026-12-15".
std::string utcDate(std::int64_t epochMs);

}  // namespace orp::store
