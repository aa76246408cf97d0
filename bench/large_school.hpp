#pragma once
// A large school's catalog document, generated deterministically from a seed (no server needed):
// by default 5,000 students, 60,000 payments and 5,000 expenses, about 35 MB of JSON text.
#include <boost/json/object.hpp>

#include <cstdint>
#include <cstdlib>

namespace orp::bench {

struct LargeSchoolOptions {
  std::uint64_t seed = 20261215;
  int students = 5000;
  int payments = 60000;
  int expenses = 5000;
};

boost::json::object generateLargeSchool(const LargeSchoolOptions& options = {});

// The school a benchmark's command line asks for: `[students] [payments] ...`, the rest default.
inline LargeSchoolOptions schoolFromArgs(int argc, char** argv) {
  LargeSchoolOptions options;
  if (argc > 1) options.students = std::atoi(argv[1]);
  if (argc > 2) options.payments = std::atoi(argv[2]);
  return options;
}

}  // namespace orp::bench
