/*
 * Builds the path, body and time-out of a server call, hands them to the HTTP client and turns the
 * answer into typed values. JSON endpoints go through call(), while the three HTML documents go
 * straight to the client's documentRequest. A failed request comes back with the client's error
 * unchanged; login and push can also fail on an answer that arrived but lacks what they need.
 * Small readers turn missing or mistyped members into empty values, so those two decide themselves
 * what is mandatory. Parameters are taken by value because these are coroutines: the copies live
 * in the coroutine's frame across the wait.
 */
#include "api/desktop_api.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <unordered_set>

namespace orp::api {
namespace json = boost::json;

namespace {

// Missing, null and non-text members all read as empty text, so a caller that tests for empty
// covers these cases at once.
std::string textOf(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// An id the server may write as a number or as numeric text; 0 when absent or unreadable.
std::int64_t idOf(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  if (!v) return 0;
  if (v->is_int64()) return v->get_int64();
  // Values above INT64_MAX would not fit the signed result, so they count as unreadable.
  if (v->is_uint64())
    return v->get_uint64() <= INT64_MAX ? static_cast<std::int64_t>(v->get_uint64()) : 0;
  if (v->is_double()) {
    const double d = v->get_double();
    // Whole numbers below 9.0e15 are held exactly by a double, so the cast loses nothing: 12.0
    // gives 12, while 12.5 gives 0. NaN fails the equality and gives 0 too.
    return d == std::trunc(d) && std::fabs(d) < 9.0e15 ? static_cast<std::int64_t>(d) : 0;
  }
  if (v->is_string()) {
    const auto s = v->get_string();
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
    // The whole text has to be the number: "42" gives 42, but "42a", " 42", empty text and a value
    // too large for 64 bits give 0.
    return ec == std::errc() && end == s.data() + s.size() ? id : 0;
  }
  return 0;
}

// Returns a copy, so the result stays valid after the source object is moved from. A missing or
// mistyped member gives an empty object.
json::object objectOf(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  return v && v->is_object() ? v->get_object() : json::object();
}

}  // namespace

// Copies from the request and leaves it intact, since push() needs it again to match the answer.
// The operations keep their order, and an empty request still writes an empty list.
json::object pushBody(const PushRequest& request) {
  json::array operations;
  operations.reserve(request.operations.size());
  for (const auto& op : request.operations) {
    operations.push_back(json::object{{"operation_uuid", op.operationUuid},
                                      {"entity_type", op.entityType},
                                      {"entity_uuid", op.entityUuid},
                                      {"action", op.action},
                                      {"payload", op.payload}});
  }
  return json::object{{"device_uuid", request.deviceUuid},
                      {"year_id", request.yearId},
                      {"operations", std::move(operations)}};
}

Result<PushAnswer> readPushAnswer(const JsonResponse& response, const PushRequest& request) {
  const auto* accepted = response.body.if_contains("accepted");
  const auto* failed = response.body.if_contains("failed");
  // Both lists must be present, but either may be empty.
  if (!accepted || !accepted->is_array() || !failed || !failed->is_array())
    return makeError(kInvalidPushAnswerMessage, response.status);

  // Ids of this request, for quick lookup. An id is not removed once matched, so items that repeat
  // it are each kept.
  std::unordered_set<std::string> sent;
  for (const auto& op : request.operations) sent.insert(op.operationUuid);
  // Items are matched to what was sent; anything else is not ours to mark.
  const auto ownItem = [&](const json::value& item) -> const json::object* {
    if (!item.is_object()) return nullptr;
    // The pointer leads into the response, without a copy; it is valid here because the response
    // outlives both loops.
    return sent.contains(textOf(item.get_object(), "operation_uuid")) ? &item.get_object()
                                                                      : nullptr;
  };

  PushAnswer answer;
  for (const auto& item : accepted->get_array()) {
    const auto* object = ownItem(item);
    if (!object) continue;
    answer.accepted.push_back({textOf(*object, "operation_uuid"), idOf(*object, "local_id"),
                               idOf(*object, "applied_id"), textOf(*object, "entity_type")});
  }
  for (const auto& item : failed->get_array()) {
    const auto* object = ownItem(item);
    if (!object) continue;
    FailedItem failure{textOf(*object, "operation_uuid"), std::nullopt};
    // Empty text leaves the message unset, so the caller has one case to test for using its own
    // sentence.
    if (auto message = textOf(*object, "message"); !message.empty()) failure.message = message;
    answer.failed.push_back(std::move(failure));
  }
  return answer;
}

// Common path of the JSON endpoints. It reads client_ through this object after the task has been
// created, so the DesktopApi and its client must outlive a running call.
Task<Result<JsonResponse>> DesktopApi::call(std::string path, HttpMethod method,
                                            std::optional<json::value> body, std::string token,
                                            std::chrono::milliseconds defaultTimeout,
                                            CallOptions options) {
  JsonRequestOptions request;
  request.method = method;
  request.body = std::move(body);
  request.token = std::move(token);
  // A time-out given by the caller replaces the endpoint's own, even when it is longer: 5 s in the
  // options turns bootstrap's 120 s into 5 s.
  request.timeout = options.timeout.value_or(defaultTimeout);
  request.abort = std::move(options.abort);
  co_return co_await client_.jsonRequest(std::move(path), std::move(request));
}

Task<Result<json::object>> DesktopApi::branding(CallOptions options) {
  auto response = co_await call("/desktop/branding", HttpMethod::Get, std::nullopt, {},
                                kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  co_return std::move(response->body);
}

Task<Result<LoginAnswer>> DesktopApi::login(LoginRequest request, CallOptions options) {
  json::object body{{"email", request.email},
                    {"password", request.password},
                    {"device_uuid", request.deviceUuid},
                    {"device_name", kDeviceName},
                    {"remember", request.remember}};
  auto response =
      co_await call("/desktop/auth/login", HttpMethod::Post, json::value(std::move(body)), {},
                    kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  // A reference into the response, not a copy: it and `device` must be read before the body is
  // moved away at the end.
  const json::object& a = response->body;
  const auto* device = a.if_contains("device");
  LoginAnswer answer;
  answer.token = textOf(a, "token");
  // Without a token no later call could be signed, so an answer that succeeded at HTTP level still
  // counts as a failed login and keeps its status.
  if (!device || !device->is_object() || answer.token.empty())
    co_return makeError(kLoginImpossibleMessage, response->status);
  answer.user = objectOf(a, "user");
  answer.school = objectOf(a, "school");
  // Branding stays unset when absent, so it can be told from an empty object; user, school and
  // years simply end up empty.
  if (const auto* b = a.if_contains("branding"); b && b->is_object())
    answer.branding = b->get_object();
  if (const auto* y = a.if_contains("years"); y && y->is_array()) answer.years = y->get_array();
  answer.device = device->get_object();
  if (auto uuid = textOf(answer.device, "uuid"); !uuid.empty()) answer.deviceUuid = uuid;
  // Must come last: the members above were copied out of this body, and moving it earlier would
  // leave `a` and `device` with nothing to read.
  answer.answer = std::move(response->body);
  co_return answer;
}

Task<Result<void>> DesktopApi::logout(std::string token, CallOptions options) {
  auto response = co_await call("/desktop/auth/logout", HttpMethod::Post, std::nullopt,
                                std::move(token), kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  co_return Result<void>();
}

Task<Result<JsonResponse>> DesktopApi::bootstrap(std::string token, std::int64_t yearId,
                                                 CallOptions options) {
  // The path and the query are joined without a separator, so yearQuery has to supply the question
  // mark itself. The full response is passed on, not just its body.
  co_return co_await call("/desktop/bootstrap" + yearQuery(yearId), HttpMethod::Get, std::nullopt,
                          std::move(token), kBootstrapTimeout, std::move(options));
}

Task<Result<SyncStatusAnswer>> DesktopApi::syncStatus(std::string token, CallOptions options) {
  auto response = co_await call("/desktop/sync/status", HttpMethod::Get, std::nullopt,
                                std::move(token), kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  SyncStatusAnswer answer;
  // Read before the body is moved into the answer on the next line.
  if (auto at = textOf(response->body, "last_sync_at"); !at.empty()) answer.lastSyncAt = at;
  answer.answer = std::move(response->body);
  co_return answer;
}

Task<Result<void>> DesktopApi::heartbeat(std::string token, std::string deviceUuid,
                                         CallOptions options) {
  json::object body{{"device_uuid", deviceUuid}};
  auto response =
      co_await call("/desktop/device/heartbeat", HttpMethod::Post, json::value(std::move(body)),
                    std::move(token), kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  co_return Result<void>();
}

Task<Result<PushAnswer>> DesktopApi::push(std::string token, PushRequest request,
                                          CallOptions options) {
  // This check vanishes in builds with NDEBUG, so the caller must keep to the limit itself: 450
  // waiting changes need three pushes, such as 200, 200 and 50.
  assert(request.operations.size() <= kMaxPushOperations);
  auto response =
      co_await call("/desktop/sync/push", HttpMethod::Post, json::value(pushBody(request)),
                    std::move(token), kDefaultTimeout, std::move(options));
  if (!response) co_return response.error();
  // The request is still whole here, because pushBody only read it; its ids decide which items of
  // the answer count.
  co_return readPushAnswer(*response, request);
}

Task<Result<JsonResponse>> DesktopApi::results(std::string token, ResultQuery query,
                                               CallOptions options) {
  co_return co_await call("/desktop/documents/resultats" + buildResultQuery(query), HttpMethod::Get,
                          std::nullopt, std::move(token), kDefaultTimeout, std::move(options));
}

Task<Result<JsonResponse>> DesktopApi::studentResult(std::string token, std::int64_t studentId,
                                                     ResultQuery query, CallOptions options) {
  // The student id is a path segment ahead of the query: id 17 gives
  // /desktop/documents/resultats/17 followed by the query text.
  co_return co_await call(
      "/desktop/documents/resultats/" + std::to_string(studentId) + buildResultQuery(query),
      HttpMethod::Get, std::nullopt, std::move(token), kDefaultTimeout, std::move(options));
}

Task<Result<std::string>> DesktopApi::coupons(std::string token, ResultQuery query,
                                              AbortSignal abort) {
  // Documents come back as text, not JSON, so this skips call(). There is no per-call time-out to
  // pass; the abort signal is the caller's means of ending it early.
  co_return co_await client_.documentRequest(
      "/desktop/documents/resultats/coupons" + buildResultQuery(query), std::move(token),
      std::move(abort));
}

Task<Result<std::string>> DesktopApi::reportCard(std::string token, std::int64_t studentId,
                                                 std::int64_t yearId, AbortSignal abort) {
  // The year is written even when it is 0, unlike in bootstrap. Student 17 in year 3 gives
  // /desktop/documents/bulletins/17?year_id=3.
  co_return co_await client_.documentRequest("/desktop/documents/bulletins/" +
                                                 std::to_string(studentId) +
                                                 "?year_id=" + std::to_string(yearId),
                                             std::move(token), std::move(abort));
}

Task<Result<std::string>> DesktopApi::cashReceipt(std::string token, std::int64_t paymentId,
                                                  AbortSignal abort) {
  // The id sits in the middle of the path: payment 58 gives
  // /desktop/documents/paiements/58/recu-caisse.
  co_return co_await client_.documentRequest(
      "/desktop/documents/paiements/" + std::to_string(paymentId) + "/recu-caisse",
      std::move(token), std::move(abort));
}

}  // namespace orp::api
