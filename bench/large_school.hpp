#pragma once
// A large school's catalog document, generated deterministically from a seed (no server needed):
// by default 5,000 students, 60,000 payments and 5,000 expenses, about 35 MB of JSON text.
#include <boost/json/object.hpp>

#include <cstdint>

namespace orp::bench {

struct LargeSchoolOptions {
  std::uint64_t seed = 20261215;
  int students = 5000;
  int payments = 60000;
  int expenses = 5000;
};

boost::json::object generateLargeSchool(const LargeSchoolOptions& options = {});

}  // namespace orp::bench
