#pragma once
// Keeps the Desktop API bearer token out of the database: in the platform's credential store
// (the Secret Service on Linux), or, when none answers, in this process's memory only.
#include "core/async.hpp"

#include <memory>
#include <optional>
#include <string>

namespace orp::session {

// Shown on the sign-in screen and in the top bar when the token cannot outlive this run.
inline constexpr const char* kKeyringUnavailableMessage =
    "Le trousseau de clés du système n’est pas disponible : vous devrez vous reconnecter à "
    "chaque démarrage.";

class CredentialStore {
 public:
  enum class Backend {
    SecretService,  // the desktop keyring, falling back to memory when it does not answer
    MemoryOnly,     // never touches a keyring (tests, or a platform without one)
  };

  explicit CredentialStore(Backend backend = Backend::SecretService);
  ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  // The keyring calls block, so they run on a worker thread; each operation resumes on the
  // caller's executor. Call them from the core thread only.

  // Replaces the stored token. Never fails: without a keyring the token lives in memory.
  Task<void> saveToken(std::string token);
  // The stored token, or nothing when none is stored (or the keyring cannot be read).
  Task<std::optional<std::string>> loadToken();
  // Forgets the token everywhere it may be kept.
  Task<void> removeToken();

  // Asks the keyring once whether it answers, so that the sign-in screen can say before the
  // sign-in that the token will not outlive this run. An absent token is not a failure.
  Task<void> probe();

  // True once the keyring failed to answer and the token is held in memory for this run.
  bool keepsTokenInMemory() const { return memoryToken_.has_value(); }
  // True once the keyring failed to answer (missing, locked, refused): a token saved now is
  // lost at the next start.
  bool keyringUnavailable() const { return reportedUnavailable_; }

 private:
  void noteUnavailable(const std::string& reason);

  struct Worker;
  std::unique_ptr<Worker> worker_;  // absent for MemoryOnly
  std::optional<std::string> memoryToken_;
  bool reportedUnavailable_ = false;
};

}  // namespace orp::session
