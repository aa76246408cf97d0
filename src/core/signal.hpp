#pragma once
// Change notification between stores and whoever reads them, all on the core thread.
#include <functional>
#include <memory>
#include <vector>

namespace orp {

template <class... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  // The returned handle keeps the subscription alive; dropping it unsubscribes.
  [[nodiscard]] std::shared_ptr<void> subscribe(Slot slot) {
    auto entry = std::make_shared<Slot>(std::move(slot));
    slots_.push_back(entry);
    return entry;
  }

  void emit(Args... args) {
    auto current = slots_;  // a slot may subscribe or unsubscribe while we iterate
    for (auto& weak : current)
      if (auto slot = weak.lock()) (*slot)(args...);
    std::erase_if(slots_, [](const auto& w) { return w.expired(); });
  }

 private:
  std::vector<std::weak_ptr<Slot>> slots_;
};

}  // namespace orp
