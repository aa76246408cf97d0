/*
 * Keeps string values in a JSON object held in memory and mirrored in one file. Loading parses the
 * file once, and lookups then read memory alone. A change is made on a copy of the object, which
 * is serialized whole and written through a temporary file, and the copy becomes the current
 * object only after that write succeeds.
 */
#include "store/preferences.hpp"

#include "core/paths.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orp::store {
namespace json = boost::json;

namespace {

// Closes the descriptor with the object.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands over the descriptor and leaves -1 behind, so the destructor skips it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads errno, so call it right after the failing call, before any cleanup that could overwrite
// it.
Error systemError(const std::string& what, const std::filesystem::path& path) {
  return makeError(what + " " + path.string() + ": " + std::strerror(errno));
}

// One write may take only part of the text: if 4 of 10 bytes go out, the next round sends the
// remaining 6. A call interrupted by a signal is repeated with nothing removed.
Result<void> writeAll(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return systemError("Couldn't write", path);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
  auto temp = file;
  // The process id keeps two processes from writing into the same temporary file, and staying
  // beside the target keeps the rename within one folder.
  temp += ".tmp-" + std::to_string(::getpid());
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return systemError("Couldn't create", temp);
    auto written = writeAll(fd.get(), text, temp);
    if (written && ::fsync(fd.get()) != 0) written = systemError("Couldn't sync", temp);
    // Closing by hand lets a close error count as a failed write; the release comes first so that
    // the descriptor isn't closed a second time on leaving the block.
    if (written && ::close(fd.release()) != 0) written = systemError("Couldn't close", temp);
    if (!written) {
      ::unlink(temp.c_str());
      return written;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    // Built before the unlink, which may change errno.
    auto error = systemError("Couldn't replace", file);
    ::unlink(temp.c_str());
    return error;
  }
  // The rename itself is only durable once the folder is synced.
  const auto dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0 || ::fsync(dirFd.get()) != 0) return systemError("Couldn't sync", dir);
  return {};
}

Result<Preferences> Preferences::load(const std::filesystem::path& file) {
  Preferences prefs(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return prefs;
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto parsed = json::parse(text.str(), ec);
  if (!ec && parsed.is_object()) prefs.values_ = std::move(parsed.get_object());
  return prefs;
}

Result<Preferences> Preferences::loadDefault() {
  auto dir = ensureConfigDir();
  if (!dir) return dir.error();
  return load(*dir / "preferences.json");
}

std::optional<std::string> Preferences::get(std::string_view key) const {
  const auto* value = values_.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

Result<void> Preferences::set(std::string_view key, std::string_view value) {
  auto next = values_;
  next[key] = value;
  if (auto written = write(next); !written) return written;
  values_ = std::move(next);
  return {};
}

Result<void> Preferences::remove(std::string_view key) {
  // An absent key succeeds without rewriting the file.
  if (!values_.contains(key)) return {};
  auto next = values_;
  // Keeps the remaining keys in order, where a plain erase would move the last one into the gap.
  next.stable_erase(key);
  if (auto written = write(next); !written) return written;
  values_ = std::move(next);
  return {};
}

Result<void> Preferences::write(const json::object& values) const {
  return writeFileAtomically(file_, json::serialize(values));
}

}  // namespace orp::store
