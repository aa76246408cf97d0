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
  // Texts that replace the main school's name, its admin's and staff's names, class and fee
  // labels, and, one per record and in turn, students' surnames, payment references and expense
  // reasons: a school full of hostile text for the tests. Empty: the ordinary demo school.
  std::vector<std::string> texts;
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
