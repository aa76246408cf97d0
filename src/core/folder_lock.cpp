/*
 * Holds an exclusive flock through an open descriptor, which moves hand on so that a single object
 * closes it. acquire() polls without blocking until it gets the lock, meets a real error or runs
 * out of patience.
 */
#include "core/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace orp {

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder,
                                       std::chrono::milliseconds patience) {
  const auto file = folder / "instance.lock";
  // Close-on-exec: the web view's helper processes must not inherit (and keep) the lock.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return makeError("Impossible d’ouvrir " + file.string());
  // The object owns the descriptor from here, so each failing return below also closes it.
  FolderLock lock(fd);
  const auto giveUpAt = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Tried before the deadline is checked, so a patience of zero still gets one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    // A lock held elsewhere or an interrupting signal leads to another try.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return makeError("Impossible de verrouiller " + file.string());
    if (std::chrono::steady_clock::now() >= giveUpAt)
      return makeError("ORP Tamuri est déjà ouvert sur ces données (" + folder.string() + ").");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace orp
