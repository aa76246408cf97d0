#pragma once
// The two ways of talking to the school server: a JSON request and a document request. Transfers
// run on a libcurl worker thread; the awaiting coroutine resumes on its own executor. Every
// failure is an orp::Error holding the French sentence to show and the HTTP status (0 when no
// answer came).
#include "api/abort_signal.hpp"
#include "api/curl_worker.hpp"
#include "api/settings.hpp"
#include "core/async.hpp"
#include "core/result.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orp::api {

inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
// Largest answer the client reads: several times the largest school's download (about 35 MB).
// A longer one is refused as it arrives, never held whole in memory.
inline constexpr std::size_t kMaxAnswerBytes = 256u * 1024 * 1024;
inline constexpr const char* kAnswerTooLargeMessage =
    "La réponse du serveur est trop volumineuse (plus de 256 Mo). Réessayez plus tard ou "
    "contactez l’administrateur de l’école.";

struct JsonResponse {
  // The answer's object; empty when the body was empty or not a JSON object. It lives in an
  // arena of its own: construct from its parts (std::move) to keep them without a copy.
  boost::json::object body;
  // True when a non-empty success body was not a JSON object (a captive portal's page, say):
  // callers that must not take it for an empty answer refuse it.
  bool bodyNotJson = false;
  int status = 0;
};

struct JsonRequestOptions {
  HttpMethod method = HttpMethod::Get;
  std::optional<boost::json::value> body;  // sent as JSON text, numbers in plain decimal form
  std::string token;                       // bearer token; empty sends no Authorization header
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // No total time-out at all (the connect time-out still applies): for requests that hold
  // nothing up and may take as long as the connection allows.
  bool noTimeout = false;
  AbortSignal abort;
};

class HttpClient {
 public:
  // `baseUrl` is the API base (see settings.hpp); one trailing '/' is removed. Destroy the client
  // before the executors of the requests still in flight: those end as aborted.
  explicit HttpClient(std::string baseUrl = apiBaseUrl());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }
  // Tests lower the answer limit to try it without sending hundreds of megabytes.
  void setMaxAnswerBytes(std::size_t bytes) { maxAnswerBytes_ = bytes; }

  // `path` begins with '/' and carries its query string. Sends Accept and Content-Type
  // "application/json" and, with a token, "Authorization: Bearer …". A success status gives the
  // parsed object; another status the server's message turned into the displayed sentence; no
  // answer within the time-out the time-out sentence; any other transport failure
  // "Connexion au serveur impossible." (curl's words go to the developer log only).
  Task<Result<JsonResponse>> jsonRequest(std::string path, JsonRequestOptions options = {});

  // GET of an HTML document, no time-out (a connect time-out still applies). A success status
  // gives the text; another status "Document indisponible ({status})." or the server's message.
  Task<Result<std::string>> documentRequest(std::string path, std::string token,
                                            AbortSignal abort = {});

 private:
  Task<TransferOutcome> transfer(TransferRequest request);

  std::string baseUrl_;
  std::size_t maxAnswerBytes_ = kMaxAnswerBytes;
  std::unique_ptr<CurlWorker> worker_;
};

}  // namespace orp::api
