#pragma once
// A handle that lets a screen or the sync engine abandon the requests it started.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orp::api {

class AbortSignal {
 public:
  // Copies share one state: aborting any copy aborts the requests given any of them.
  AbortSignal();

  // Thread-safe and idempotent; requests in flight end promptly with the abort sentence.
  void abort();
  bool aborted() const;

  // Calls `onAbort` once when the signal fires (at once if it already has) unless the returned
  // registration was dropped first. The callback runs on the thread that calls abort().
  [[nodiscard]] std::shared_ptr<void> subscribe(std::function<void()> onAbort) const;

 private:
  struct State {
    mutable std::mutex mutex;
    bool aborted = false;
    std::uint64_t nextId = 0;
    std::unordered_map<std::uint64_t, std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orp::api
