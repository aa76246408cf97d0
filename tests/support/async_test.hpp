#pragma once
// Runs a coroutine to its end on a test-local io_context, as the core thread would.
#include "core/async.hpp"

#include <boost/asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace orp::testing {

template <class T>
T runTask(asio::io_context& ctx, Task<T> task,
          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto future = asio::co_spawn(ctx, std::move(task), asio::use_future);
  ctx.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("task did not finish");
    ctx.run_for(std::chrono::milliseconds(10));
    ctx.restart();
  }
  return future.get();
}

// A fresh folder under the system temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orp::testing
