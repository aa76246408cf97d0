#pragma once
// The school server's Desktop API: one call per endpoint, each with its method, token and
// time-out. Answers keep every member the server sent; typed members are read only where the
// client relies on them. Failures are the HTTP client's (already the sentence to show).
#include "api/abort_signal.hpp"
#include "api/http_client.hpp"
#include "api/query.hpp"
#include "core/async.hpp"
#include "core/result.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orp::api {

inline constexpr const char* kDeviceName = "ORP Tamuri Desktop";
inline constexpr const char* kLoginImpossibleMessage =
    "Connexion impossible. Vérifiez le serveur Laravel.";
// A push answer without its two lists cannot tell which changes the server took.
inline constexpr const char* kInvalidPushAnswerMessage =
    "Réponse de synchronisation invalide du serveur.";
inline constexpr std::size_t kMaxPushOperations = 200;
inline constexpr std::chrono::milliseconds kBootstrapTimeout{120000};

// Per-call options of the JSON endpoints: a shorter time-out (the sync engine's deadline) and an
// abort handle. Without a time-out each endpoint uses its own.
struct CallOptions {
  std::optional<std::chrono::milliseconds> timeout;
  AbortSignal abort;
};

struct LoginRequest {
  std::string email;  // e-mail address or telephone number, as typed
  std::string password;
  std::string deviceUuid;
  bool remember = true;
};

struct LoginAnswer {
  std::string token;
  boost::json::object user;
  boost::json::object school;
  std::optional<boost::json::object> branding;
  boost::json::array years;
  boost::json::object device;
  std::optional<std::string> deviceUuid;  // absent: the client keeps its own device id
  boost::json::object answer;             // the whole answer as sent
};

struct SyncStatusAnswer {
  std::optional<std::string> lastSyncAt;  // absent or null: the caller uses its own time
  boost::json::object answer;
};

struct PushOperation {
  std::string operationUuid;
  std::string entityType;  // eleve, paiement, presence, frais, depense, stock, ...
  std::string entityUuid;
  std::string action;  // CREATE, UPDATE or DELETE
  boost::json::object payload;
};

struct PushRequest {
  std::string deviceUuid;
  std::int64_t yearId = 0;
  std::vector<PushOperation> operations;  // oldest first, at most kMaxPushOperations
};

struct AcceptedItem {
  std::string operationUuid;
  std::int64_t localId = 0;    // 0 when absent
  std::int64_t appliedId = 0;  // 0 when absent
  std::string entityType;
};

struct FailedItem {
  std::string operationUuid;
  std::optional<std::string> message;  // absent or empty: the caller uses its own sentence
};

// Only items naming an operation of the request are kept; any other operation stays pending.
struct PushAnswer {
  std::vector<AcceptedItem> accepted;
  std::vector<FailedItem> failed;
};

// The request body of a push, numbers in plain decimal form once written.
boost::json::object pushBody(const PushRequest& request);
// Reads a push answer; fails when `accepted` or `failed` is missing or not a list.
Result<PushAnswer> readPushAnswer(const JsonResponse& response, const PushRequest& request);

class DesktopApi {
 public:
  explicit DesktopApi(HttpClient& client) : client_(client) {}

  // 1. GET /desktop/branding, no token.
  Task<Result<boost::json::object>> branding(CallOptions options = {});
  // 2. POST /desktop/auth/login, no token. An answer without token or `device` object fails with
  //    "Connexion impossible. Vérifiez le serveur Laravel." and the answer's status.
  Task<Result<LoginAnswer>> login(LoginRequest request, CallOptions options = {});
  // 3. POST /desktop/auth/logout. The caller signs out locally whatever comes back.
  Task<Result<void>> logout(std::string token, CallOptions options = {});
  // 4. GET /desktop/bootstrap[?year_id=…] (no query for id 0), 120 s unless told otherwise.
  //    The response's bodyNotJson tells a portal page from an empty answer.
  Task<Result<JsonResponse>> bootstrap(std::string token, std::int64_t yearId,
                                       CallOptions options = {});
  // 5. GET /desktop/sync/status.
  Task<Result<SyncStatusAnswer>> syncStatus(std::string token, CallOptions options = {});
  // 6. POST /desktop/device/heartbeat with the device id.
  Task<Result<void>> heartbeat(std::string token, std::string deviceUuid, CallOptions options = {});
  // 7. POST /desktop/sync/push.
  Task<Result<PushAnswer>> push(std::string token, PushRequest request, CallOptions options = {});
  // 8. GET /desktop/documents/resultats{query}.
  Task<Result<JsonResponse>> results(std::string token, ResultQuery query,
                                     CallOptions options = {});
  // 9. GET /desktop/documents/resultats/{studentId}{query}.
  Task<Result<JsonResponse>> studentResult(std::string token, std::int64_t studentId,
                                           ResultQuery query, CallOptions options = {});
  // 10. GET /desktop/documents/resultats/coupons{query}: HTML result slips.
  Task<Result<std::string>> coupons(std::string token, ResultQuery query, AbortSignal abort = {});
  // 11. GET /desktop/documents/bulletins/{studentId}?year_id={yearId}: HTML report card.
  Task<Result<std::string>> reportCard(std::string token, std::int64_t studentId,
                                       std::int64_t yearId, AbortSignal abort = {});
  // 12. GET /desktop/documents/paiements/{paymentId}/recu-caisse: HTML receipt of a payment the
  //     server already holds.
  Task<Result<std::string>> cashReceipt(std::string token, std::int64_t paymentId,
                                        AbortSignal abort = {});

 private:
  Task<Result<JsonResponse>> call(std::string path, HttpMethod method,
                                  std::optional<boost::json::value> body, std::string token,
                                  std::chrono::milliseconds defaultTimeout, CallOptions options);

  HttpClient& client_;
};

}  // namespace orp::api
