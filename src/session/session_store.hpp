#pragma once
// The signed-in session: held in memory for every screen, persisted in table local_session
// (row 1) with the bearer token kept in the credential store, and restored at start.
#include "core/async.hpp"
#include "core/result.hpp"
#include "core/signal.hpp"
#include "session/credential_store.hpp"
#include "session/identity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orp::store {
class Database;
}

namespace orp::session {

// 30 days, counted from the last online sign-in.
inline constexpr std::int64_t kOfflineWindowMs = 30LL * 24 * 60 * 60 * 1000;

// Used on the core thread only.
class SessionStore {
 public:
  SessionStore(store::Database& db, CredentialStore& credentials, Clock clock = systemNowMs);

  // Persists the complete record (replacing the row), then makes it the current session. On a
  // failure the error is returned and the current session stays as it was.
  Task<Result<void>> setSession(SessionRecord record);
  // Reads the persisted record once at start. Always ends with hydrating() false; a database
  // failure is returned (and leaves no session) so that the caller can log it.
  Task<Result<void>> hydrate();
  // Deletes the persisted row and the stored token, then clears the session. A database failure
  // is returned and changes nothing.
  Task<Result<void>> logoutLocal();

  // A session is present and less than the offline window has passed since its sign-in.
  bool canUseOfflineAuth() const;
  // The test of the session guard: a session, and either online or within the offline window.
  bool isUsable(bool online) const;

  const SessionRecord* session() const { return session_ ? &*session_ : nullptr; }
  bool hydrating() const { return hydrating_; }
  // The bearer token of the current session; empty when none.
  std::string_view token() const;
  // A session was restored without its token (the keyring lost or refused it): it still opens
  // the local data, but every server call needs a new sign-in first.
  bool needsSignIn() const { return session_.has_value() && token().empty(); }
  // A server call needed that token and the user was sent to sign in again: until the new
  // sign-in, the sign-in screen stays reachable instead of leading back to the local screens.
  void askForSignIn() { signInAsked_ = needsSignIn(); }
  bool signInAsked() const { return signInAsked_ && needsSignIn(); }
  // The keyring cannot keep the token beyond this run.
  bool keyringUnavailable() const { return credentials_.keyringUnavailable(); }

  // The injected clock, for the sign-in's authenticatedAt.
  std::int64_t nowMs() const { return clock_(); }
  std::string nowIso() const { return formatIsoUtc(clock_()); }

  // Emitted after every change of session() or hydrating().
  Signal<>& changed() { return changed_; }

 private:
  Task<Result<void>> persist(const SessionRecord& record);
  Task<std::string> restoreToken(SessionRecord& record);

  store::Database& db_;
  CredentialStore& credentials_;
  Clock clock_;
  std::optional<SessionRecord> session_;
  bool hydrating_ = true;
  bool signInAsked_ = false;
  Signal<> changed_;
};

}  // namespace orp::session
