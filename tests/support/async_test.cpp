/*
 * Makes a randomly numbered temporary folder and removes it through an error code, so a failed
 * delete does not throw.
 */
#include "support/async_test.hpp"

#include <random>

namespace orp::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("orp-test-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace orp::testing
