#pragma once
// An exclusive lock on a folder, held as long as the object lives: the last guard against two
// processes working on the same local data when the desktop bus cannot tell them apart.
#include "core/result.hpp"

#include <chrono>
#include <filesystem>

namespace orp {

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Takes the lock file `instance.lock` in `folder`, waiting up to `patience` for a holder that
  // is closing. Fails when another process keeps it.
  static Result<FolderLock> acquire(const std::filesystem::path& folder,
                                    std::chrono::milliseconds patience);

  bool held() const { return fd_ >= 0; }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orp
