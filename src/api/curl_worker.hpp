#pragma once
// One thread that runs every HTTP transfer on a libcurl multi handle, so that an abort or a new
// request wakes it at once instead of after the next progress tick.
#include "api/abort_signal.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orp::api {

enum class HttpMethod { Get, Post };

struct TransferRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::string> headers;      // "Name: value" lines
  std::string body;                      // sent as is with a POST
  std::chrono::milliseconds timeout{0};  // whole transfer; 0 means none
  std::chrono::milliseconds connectTimeout{30000};
  // Largest answer body taken in; a longer one ends the transfer as it arrives. 0 = no limit.
  std::size_t maxBodyBytes = 0;
  AbortSignal abort;
};

struct TransferOutcome {
  int curlCode = 0;      // CURLcode; 28 timed out, 0 a complete answer
  bool aborted = false;  // the caller's AbortSignal fired
  long status = 0;       // HTTP status when an answer came
  std::string body;
  std::string errorText;  // curl's own words, for the developer log only
  bool tooLarge = false;  // the answer passed maxBodyBytes and was dropped
};

class CurlWorker {
 public:
  using Done = std::function<void(TransferOutcome)>;

  CurlWorker();
  // Transfers still running end as aborted; their `done` runs before this returns.
  ~CurlWorker();
  CurlWorker(const CurlWorker&) = delete;
  CurlWorker& operator=(const CurlWorker&) = delete;

  // `done` runs exactly once, on the worker thread (or at once for an already aborted request).
  void submit(TransferRequest request, Done done);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace orp::api
