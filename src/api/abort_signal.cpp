/*
 * Runs a registered callback at most once when a signal fires, from state that copies share under
 * one mutex.
 */
#include "api/abort_signal.hpp"

#include <vector>

namespace orp::api {

AbortSignal::AbortSignal() : state_(std::make_shared<State>()) {}

void AbortSignal::abort() {
  std::vector<std::function<void()>> toCall;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->aborted) return;
    state_->aborted = true;
    for (auto& [id, callback] : state_->callbacks) toCall.push_back(std::move(callback));
    state_->callbacks.clear();
  }
  // Called outside the lock so that a callback may subscribe or drop registrations.
  for (auto& callback : toCall) callback();
}

bool AbortSignal::aborted() const {
  std::lock_guard lock(state_->mutex);
  return state_->aborted;
}

std::shared_ptr<void> AbortSignal::subscribe(std::function<void()> onAbort) const {
  std::unique_lock lock(state_->mutex);
  if (state_->aborted) {
    // Unlocked first, since a callback that used this signal would block on a mutex its own thread
    // holds.
    lock.unlock();
    onAbort();
    return nullptr;
  }
  const std::uint64_t id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(onAbort));
  std::weak_ptr<State> weak = state_;
  // A null pointer with a deleter: dropping its last copy erases the callback, or does nothing
  // once abort() has cleared the map or the state is gone.
  return std::shared_ptr<void>(nullptr, [weak, id](void*) {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->callbacks.erase(id);
    }
  });
}

}  // namespace orp::api
