#include "core/heap.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orp {

namespace {

constexpr auto kDelay = std::chrono::seconds(1);

// One pass at a time, a moment after the first request: the frees that come with it (a screen
// left, then the next one's index built) are done by then, and the core thread is not held up.
class Releaser {
 public:
  Releaser() {
    std::thread([this] { run(); }).detach();
  }

  void request() {
    {
      std::lock_guard lock(mutex_);
      if (wanted_) return;
      wanted_ = true;
    }
    wake_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return wanted_; });
      lock.unlock();
      std::this_thread::sleep_for(kDelay);
      lock.lock();
      wanted_ = false;
      lock.unlock();
      releaseFreedMemory();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
};

}  // namespace

void tuneHeapForLargeDocuments() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it after each large free, which would let
  // the next download's buffers come from (and fragment) the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void releaseFreedMemorySoon() {
  // Never destroyed: its thread may still be asleep when the process ends.
  static auto* releaser = new Releaser;
  releaser->request();
}

}  // namespace orp
