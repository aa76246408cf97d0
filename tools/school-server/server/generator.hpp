#pragma once
// Builds the demo schools, deterministically from a seed, into an empty storage.
#include "storage.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace orp::school {

struct GenerationOptions {
  std::uint64_t seed = 42;
  int students = 120;
  int payments = 600;
  int expenses = 60;
  std::string demoPassword;
  int hashIterations = 100000;
};

struct DemoLogin {
  std::string role;
  std::string email;
  std::string telephone;
};

// The accounts every generated database holds, in the order they are printed.
const std::vector<DemoLogin>& demoLogins();

// The first school year id and the current one (the last).
inline constexpr std::int64_t kPreviousYearId = 1;
inline constexpr std::int64_t kCurrentYearId = 2;

void generateDemoData(Storage& storage, const GenerationOptions& options);

}  // namespace orp::school
