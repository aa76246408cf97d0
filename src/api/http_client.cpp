#include "api/http_client.hpp"

#include "api/dev_log.hpp"
#include "api/error_messages.hpp"
#include "api/json_text.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cassert>
#include <optional>
#include <type_traits>

namespace orp::api {

namespace {

constexpr int kCurlTimedOut = 28;
constexpr int kCurlAborted = 42;

// The transfer's outcome, and what `read` makes of it on the worker thread (a school's answer of
// tens of megabytes is parsed there, not on the thread that draws the screens).
template <class Read, class CompletionToken>
auto asyncTransfer(CurlWorker& worker, TransferRequest request, Read read,
                   CompletionToken&& token) {
  using Outcome = std::invoke_result_t<Read, TransferOutcome>;
  return asio::async_initiate<CompletionToken, void(Outcome)>(
      [&worker](auto handler, TransferRequest request, Read read) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        // The worker thread only posts: the handler always runs on its own executor.
        // The work guard travels with the posted handler: the worker thread must not touch the
        // caller's context once the handler may have run.
        worker.submit(std::move(request), [held, work, read](TransferOutcome outcome) mutable {
          auto executor = work.get_executor();
          asio::post(executor,
                     [held, work = std::move(work), result = read(std::move(outcome))]() mutable {
                       auto handler = std::move(*held);
                       work.reset();
                       std::move(handler)(std::move(result));
                     });
        });
      },
      token, std::move(request), std::move(read));
}

// An answer with its body read as JSON: nothing when blank or not JSON.
struct JsonOutcome {
  TransferOutcome transfer;
  std::optional<boost::json::value> parsed;
};

const char* methodName(HttpMethod method) {
  return method == HttpMethod::Post ? "POST" : "GET";
}

// A token goes into a header line: a control character could forge further headers.
bool fitsInHeader(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The failure of a transfer that brought no complete answer, if it did not.
std::optional<Error> transportFailure(const TransferOutcome& outcome, HttpMethod method,
                                      std::string_view path) {
  if (outcome.curlCode == 0 && !outcome.aborted) return std::nullopt;
  devLog(std::string(methodName(method)) + " " + std::string(path) + ": " + outcome.errorText +
         " (curl " + std::to_string(outcome.curlCode) + ")");
  if (outcome.aborted || outcome.curlCode == kCurlAborted) return makeError(kAbortedMessage, 0);
  if (outcome.tooLarge) return makeError(kAnswerTooLargeMessage, 0);
  if (outcome.curlCode == kCurlTimedOut) return makeError(kTimeoutMessage, 0);
  return makeError(kConnectionImpossibleMessage, 0);
}

bool isSuccess(long status) {
  return status >= 200 && status <= 299;
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

HttpClient::HttpClient(std::string baseUrl)
    : baseUrl_(withoutOneTrailingSlash(baseUrl)), worker_(std::make_unique<CurlWorker>()) {}

HttpClient::~HttpClient() = default;

Task<TransferOutcome> HttpClient::transfer(TransferRequest request) {
  co_return co_await asyncTransfer(
      *worker_, std::move(request), [](TransferOutcome outcome) { return outcome; },
      asio::use_awaitable);
}

Task<Result<JsonResponse>> HttpClient::jsonRequest(std::string path, JsonRequestOptions options) {
  assert(path.starts_with('/'));
  if (!fitsInHeader(options.token)) {
    devLog(std::string(methodName(options.method)) + " " + path +
           ": refused, the stored token holds control characters");
    co_return makeError(kSessionExpiredMessage, 0);
  }
  TransferRequest request;
  request.method = options.method;
  request.url = baseUrl_ + path;
  // "Expect:" keeps curl from adding its own header to large pushes.
  request.headers = {"Accept: application/json", "Content-Type: application/json", "Expect:"};
  if (!options.token.empty()) request.headers.push_back("Authorization: Bearer " + options.token);
  if (options.body) request.body = toJsonText(*options.body);
  // A zero or negative time-out must not turn into curl's "no time-out".
  if (options.noTimeout) {
    request.timeout = std::chrono::milliseconds(0);
  } else {
    request.timeout = std::max(options.timeout, std::chrono::milliseconds(1));
    request.connectTimeout = std::min(request.timeout, request.connectTimeout);
  }
  request.abort = options.abort;
  request.maxBodyBytes = maxAnswerBytes_;

  auto answer = co_await asyncTransfer(
      *worker_, std::move(request),
      [](TransferOutcome outcome) {
        JsonOutcome read{std::move(outcome), std::nullopt};
        const auto& body = read.transfer.body;
        if (read.transfer.curlCode == 0 && !read.transfer.aborted && !isBlank(body))
          read.parsed = parseJsonIntoArena(body);
        return read;
      },
      asio::use_awaitable);
  const TransferOutcome& outcome = answer.transfer;
  if (auto failure = transportFailure(outcome, options.method, path)) co_return *failure;

  auto& parsed = answer.parsed;
  const int status = static_cast<int>(outcome.status);
  if (isSuccess(status)) {
    // Every answer has an arena of its own (a school's download: tens of thousands of records
    // whose member names and repeated texts are stored once), given back in one piece when the
    // document it became is replaced. Constructed from the parsed object, never assigned: it keeps
    // that memory.
    if (parsed && parsed->is_object())
      co_return JsonResponse{std::move(parsed->get_object()), false, status};
    co_return JsonResponse{{}, !isBlank(outcome.body), status};
  }
  const boost::json::value none;
  auto raw = rawErrorMessage(parsed ? *parsed : none, outcome.body, status, path);
  devLog(std::string(methodName(options.method)) + " " + path + ": HTTP " + std::to_string(status));
  co_return makeError(displayedErrorMessage(std::move(raw)), status);
}

Task<Result<std::string>> HttpClient::documentRequest(std::string path, std::string token,
                                                      AbortSignal abort) {
  assert(path.starts_with('/'));
  if (!fitsInHeader(token)) {
    devLog("GET " + path + ": refused, the stored token holds control characters");
    co_return makeError(kSessionExpiredMessage, 0);
  }
  TransferRequest request;
  request.url = baseUrl_ + path;
  request.headers = {"Accept: text/html, application/json"};
  if (!token.empty()) request.headers.push_back("Authorization: Bearer " + token);
  request.abort = std::move(abort);
  request.maxBodyBytes = maxAnswerBytes_;

  TransferOutcome outcome = co_await transfer(std::move(request));
  if (auto failure = transportFailure(outcome, HttpMethod::Get, path)) co_return *failure;
  const int status = static_cast<int>(outcome.status);
  if (isSuccess(status)) {
    // A byte-order mark before the doctype would make a whole document read as a fragment (and
    // print inside the A4 wrapper); a browser would have dropped it too.
    const auto bomSize = outcome.body.size() - withoutByteOrderMark(outcome.body).size();
    outcome.body.erase(0, bomSize);
    co_return std::move(outcome.body);
  }
  devLog("GET " + path + ": HTTP " + std::to_string(status));
  co_return makeError(documentErrorMessage(status, outcome.body), status);
}

}  // namespace orp::api
