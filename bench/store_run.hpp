// Helpers shared by the benchmarks that drive the store without an application loop: a failed
// step ends the benchmark with its reason, and a task runs on a private io_context to its end.
#pragma once

#include "core/async.hpp"
#include "core/result.hpp"

#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

namespace orp::bench {

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Runs the loop until the task ends; returns the result and, when asked, adds the time spent
// inside the loop's handlers (not the waits) to `busy`, in milliseconds.
template <class T>
T runOn(asio::io_context& io, Task<T> task, double* busy = nullptr) {
  using Clock = std::chrono::steady_clock;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (io.stopped()) io.restart();
    const auto start = Clock::now();
    if (io.poll_one() > 0) {
      if (busy) *busy += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  return future.get();
}

}  // namespace orp::bench
