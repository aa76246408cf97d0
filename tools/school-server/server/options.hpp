#pragma once
// Command line of the school server.
#include "core/result.hpp"
#include "generator.hpp"
#include "server.hpp"

#include <string>
#include <vector>

namespace orp::school {

inline constexpr const char* kDefaultDemoPassword = "orp-demo-2025";

struct Options {
  ServerSettings server;
  GenerationOptions generation;
  std::string dbPath;              // empty: a temporary file removed at exit
  std::string demoPasswordSource;  // where the password came from, for the start banner
  bool help = false;
};

// `environmentPassword` is ORP_DEMO_PASSWORD (empty when unset).
Result<Options> parseOptions(const std::vector<std::string>& args,
                             const std::string& environmentPassword);
std::string usage();

}  // namespace orp::school
