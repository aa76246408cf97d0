/*
 * Stores, reads and clears one bearer token through libsecret, with process memory as the
 * fallback. Each public operation hands a blocking call to a one-thread worker and gets back an
 * outcome whose failure text decides what follows. A failed save keeps the token in memory, and a
 * load looks there before asking the keyring. The first failure also sets the flag behind the
 * sign-in warning.
 */
#include "session/credential_store.hpp"

#include "core/paths.hpp"

#include <libsecret/secret.h>

#include <boost/asio/thread_pool.hpp>

#include <iostream>
#include <memory>

namespace orp::session {

namespace {

constexpr const char* kAttribute = "kind";
constexpr const char* kAttributeValue = "desktop-api-token";
constexpr const char* kLabel = "ORP Tamuri Desktop";

// The zeroed struct leaves the attribute after the first with a null name, which is how libsecret
// finds the end of the list. The static keeps the returned pointer valid for later calls.
const SecretSchema* tokenSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kAppIdentifier;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// secret_password_free wipes the secret's memory before releasing it.
struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// What one blocking keyring call gave; `failure` is empty on success and never holds a secret.
struct Outcome {
  std::optional<std::string> value;
  std::string failure;
};

std::string describe(const GError* error) {
  return error && error->message ? error->message : "unknown Secret Service error";
}

Outcome storeBlocking(const std::string& token) {
  GError* raw = nullptr;
  secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, kLabel, token.c_str(),
                             nullptr, &raw, kAttribute, kAttributeValue, nullptr);
  ErrorPtr error(raw);
  if (error) return {std::nullopt, describe(error.get())};
  return {};
}

Outcome lookupBlocking() {
  GError* raw = nullptr;
  PasswordPtr secret(secret_password_lookup_sync(tokenSchema(), nullptr, &raw, kAttribute,
                                                 kAttributeValue, nullptr));
  ErrorPtr error(raw);
  if (error) return {std::nullopt, describe(error.get())};
  // A null secret without an error means that nothing is stored, so both fields stay empty and
  // callers don't report a failure.
  if (!secret) return {};
  return {std::string(secret.get()), {}};
}

Outcome clearBlocking() {
  GError* raw = nullptr;
  // The boolean result is left aside because it is also false when no item matched; only an error
  // counts as failure.
  secret_password_clear_sync(tokenSchema(), nullptr, &raw, kAttribute, kAttributeValue, nullptr);
  ErrorPtr error(raw);
  if (error) return {std::nullopt, describe(error.get())};
  return {};
}

}  // namespace

struct CredentialStore::Worker {
  asio::thread_pool pool{1};

  // Runs a blocking keyring call on the worker thread and resumes on the caller's executor.
  template <class F>
  Task<Outcome> run(F call) {
    // The closure is copied into the spawned coroutine, so its captures stay alive while the
    // caller is suspended.
    co_return co_await asio::co_spawn(
        pool.get_executor(), [call]() -> Task<Outcome> { co_return call(); }, asio::use_awaitable);
  }
};

CredentialStore::CredentialStore(Backend backend) {
  if (backend == Backend::SecretService) worker_ = std::make_unique<Worker>();
}

// Defined here because unique_ptr needs the complete Worker type to delete it.
CredentialStore::~CredentialStore() = default;

void CredentialStore::noteUnavailable(const std::string& reason) {
  if (reportedUnavailable_) return;
  reportedUnavailable_ = true;
  std::clog << "[session] Secret Service unavailable (" << reason
            << "); the access token is kept in memory for this run only.\n";
}

Task<void> CredentialStore::saveToken(std::string token) {
  if (token.empty()) {
    co_await removeToken();
    co_return;
  }
  if (!worker_) {
    memoryToken_ = std::move(token);
    co_return;
  }
  // The token is captured by copy, since the failure path below still needs the original.
  const auto outcome = co_await worker_->run([token] { return storeBlocking(token); });
  if (outcome.failure.empty()) {
    // Once the keyring holds the token, an older memory copy must go, or loadToken would keep
    // returning it.
    memoryToken_.reset();
    co_return;
  }
  noteUnavailable(outcome.failure);
  memoryToken_ = std::move(token);
}

Task<std::optional<std::string>> CredentialStore::loadToken() {
  // Memory comes first because after a failed save the keyring may still hold an older token.
  if (memoryToken_ || !worker_) co_return memoryToken_;
  auto outcome = co_await worker_->run([] { return lookupBlocking(); });
  if (!outcome.failure.empty()) noteUnavailable(outcome.failure);
  co_return std::move(outcome.value);
}

Task<void> CredentialStore::probe() {
  if (!worker_ || reportedUnavailable_) co_return;
  const auto outcome = co_await worker_->run([] { return lookupBlocking(); });
  if (!outcome.failure.empty()) noteUnavailable(outcome.failure);
}

Task<void> CredentialStore::removeToken() {
  memoryToken_.reset();
  if (!worker_) co_return;
  const auto outcome = co_await worker_->run([] { return clearBlocking(); });
  if (!outcome.failure.empty()) noteUnavailable(outcome.failure);
}

}  // namespace orp::session
