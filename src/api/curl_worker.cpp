/*
 * Runs HTTP transfers on one background thread through a libcurl multi handle and reports each
 * outcome through its callback. submit() prepares a transfer on the caller's thread and queues it;
 * the loop takes the queue, activates the transfers, drives them and hands results to finish().
 * Aborts travel the same way, as ids queued under the mutex followed by a wake. The map of active
 * transfers belongs to the loop's thread and needs no lock; what other threads touch sits in
 * Shared.
 */
#include "api/curl_worker.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cassert>
#include <mutex>
#include <unordered_map>

namespace orp::api {

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistCleanup>;

// Goes through call_once because workers may be built on several threads, and libcurl's global
// setup has to precede their handles.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns what libcurl points into while a transfer runs. The easy handle keeps raw pointers to this
// object and its buffers, so it lives on the heap and must not be moved or copied.
struct Transfer {
  std::uint64_t id = 0;
  EasyPtr easy;
  SlistPtr headers;
  std::string requestBody;
  std::string responseBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  AbortSignal abort;
  std::shared_ptr<void> abortRegistration;
  CurlWorker::Done done;
  bool inMulti = false;
  std::size_t maxBody = 0;
  bool tooLarge = false;
};

// Keeps the answer up to the transfer's limit; past it, returning less than given ends the
// transfer, so a hostile answer is never held whole in memory.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Written as a subtraction so the sum cannot overflow. With a limit of 100 and 90 bytes held, 10
  // more fit, while a chunk of 20 exceeds the remaining 10 and ends the transfer. A limit of 0
  // means none.
  if (t.maxBody > 0 && bytes > t.maxBody - std::min(t.maxBody, t.responseBody.size())) {
    t.tooLarge = true;
    t.responseBody.clear();
    t.responseBody.shrink_to_fit();
    return 0;
  }
  t.responseBody.append(data, bytes);
  return bytes;
}

}  // namespace

// Held by shared_ptr by the worker and its thread, and weakly by abort callbacks, which may fire
// after the worker is gone.
struct CurlWorker::Shared {
  MultiPtr multi{curl_multi_init()};
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<std::uint64_t> cancels;
  std::uint64_t nextId = 1;
  bool stopping = false;

  // curl_multi_wakeup may be called from any thread. A wake sent before the loop reaches its poll
  // is not lost: that poll returns at once.
  void wake() { curl_multi_wakeup(multi.get()); }
};

namespace {

// Sets up the easy handle; false only when libcurl cannot allocate one.
bool configure(Transfer& t, TransferRequest& request) {
  t.easy.reset(curl_easy_init());
  if (!t.easy) return false;
  CURL* e = t.easy.get();
  for (const auto& line : request.headers) {
    curl_slist* grown = curl_slist_append(t.headers.get(), line.c_str());
    if (!grown) return false;
    // Append usually returns the same head, so the old pointer is released before the reset;
    // resetting directly would free the list just grown. On failure the old list stays owned and
    // is freed with the transfer.
    t.headers.release();
    t.headers.reset(grown);
  }
  const bool secure = request.url.starts_with("https://");
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https once the base is https.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which do not suit a transfer running off the
  // main thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  t.maxBody = request.maxBodyBytes;
  // An announced length over the limit is refused before any byte of the body is read.
  if (t.maxBody > 0)
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  // Zero leaves libcurl's default, no limit on the whole transfer; the connect timeout still
  // applies.
  if (request.timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.method == HttpMethod::Post) {
    // libcurl does not copy POSTFIELDS, so the body moves into the transfer before its pointer is
    // taken. The explicit size lets it contain zero bytes.
    t.requestBody = std::move(request.body);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.requestBody.c_str());
  }
  return true;
}

TransferOutcome abortedOutcome() {
  TransferOutcome outcome;
  outcome.aborted = true;
  outcome.curlCode = CURLE_ABORTED_BY_CALLBACK;
  outcome.errorText = "aborted by the caller";
  return outcome;
}

class Loop {
 public:
  explicit Loop(std::shared_ptr<CurlWorker::Shared> shared) : shared_(std::move(shared)) {}

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> adds;
      std::vector<std::uint64_t> cancels;
      bool stop = false;
      {
        std::lock_guard lock(shared_->mutex);
        adds.swap(shared_->incoming);
        cancels.swap(shared_->cancels);
        // Read under the same lock as the queues, so a transfer queued before the stop is still
        // activated, then reported as aborted after the loop.
        stop = shared_->stopping;
      }
      for (auto& t : adds) activate(std::move(t));
      // Follows the activations, so a cancel finds its transfer in the map.
      for (auto id : cancels) finish(id, abortedOutcome());
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi(), &running);
      collectDone();
      // Sleeps until there is socket activity, a libcurl timeout, a wake or one second has passed.
      curl_multi_poll(multi(), nullptr, 0, 1000, nullptr);
    }
    while (!active_.empty()) finish(active_.begin()->first, abortedOutcome());
  }

 private:
  CURLM* multi() { return shared_->multi.get(); }

  void activate(std::unique_ptr<Transfer> t) {
    const std::uint64_t id = t->id;
    if (curl_multi_add_handle(multi(), t->easy.get()) != CURLM_OK) {
      TransferOutcome outcome;
      outcome.curlCode = CURLE_FAILED_INIT;
      outcome.errorText = "could not start the transfer";
      auto done = std::move(t->done);
      done(std::move(outcome));
      return;
    }
    t->inMulti = true;
    Transfer& ref = *t;
    active_.emplace(id, std::move(t));
    // Subscribed here, once the transfer is active, so that no cancel can overtake it.
    std::weak_ptr<CurlWorker::Shared> weak = shared_;
    // If the signal has already fired, the callback runs right here, so the shared mutex must not
    // be held. It only queues the id; the wake makes the next poll return, and the following pass
    // ends the transfer.
    ref.abortRegistration = ref.abort.subscribe([weak, id] {
      auto shared = weak.lock();
      if (!shared) return;
      {
        std::lock_guard lock(shared->mutex);
        shared->cancels.push_back(id);
      }
      shared->wake();
    });
  }

  void collectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      assert(t);
      TransferOutcome outcome;
      // The message is read in full before finish(), because removing the handle from the multi
      // invalidates it.
      outcome.curlCode = msg->data.result;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &outcome.status);
      if (outcome.curlCode != CURLE_OK)
        outcome.errorText = t->errorBuffer[0]
                                ? std::string(t->errorBuffer)
                                : curl_easy_strerror(static_cast<CURLcode>(outcome.curlCode));
      outcome.tooLarge = t->tooLarge || outcome.curlCode == CURLE_FILESIZE_EXCEEDED;
      outcome.body = std::move(t->responseBody);
      finish(t->id, std::move(outcome));
    }
  }

  // Removes the transfer and reports; an id already finished (a late abort) is ignored.
  void finish(std::uint64_t id, TransferOutcome outcome) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active_.erase(it);
    // The handle must leave the multi before the transfer's destruction cleans it up.
    if (t->inMulti) curl_multi_remove_handle(multi(), t->easy.get());
    t->abortRegistration.reset();
    auto done = std::move(t->done);
    t.reset();
    // Called last, on the worker's thread, with the transfer freed and no lock held, so the
    // callback may submit another request.
    done(std::move(outcome));
  }

  std::shared_ptr<CurlWorker::Shared> shared_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active_;
};

}  // namespace

CurlWorker::CurlWorker() {
  initCurlOnce();
  shared_ = std::make_shared<Shared>();
  thread_ = std::thread([shared = shared_] { Loop(shared).run(); });
}

// Blocks until the thread has reported the remaining transfers as aborted. It must not run from a
// Done on the worker's thread, which cannot join itself.
CurlWorker::~CurlWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake();
  thread_.join();
}

// Done runs on the caller's thread, before submit() returns, when the request is already aborted
// or setup fails; otherwise on the worker's thread. An abort arriving between this check and
// activation is caught by the subscription.
void CurlWorker::submit(TransferRequest request, Done done) {
  if (request.abort.aborted()) {
    done(abortedOutcome());
    return;
  }
  auto t = std::make_unique<Transfer>();
  if (!configure(*t, request)) {
    TransferOutcome outcome;
    outcome.curlCode = CURLE_OUT_OF_MEMORY;
    outcome.errorText = "could not set up the transfer";
    done(std::move(outcome));
    return;
  }
  t->abort = request.abort;
  t->done = std::move(done);
  {
    std::lock_guard lock(shared_->mutex);
    t->id = shared_->nextId++;
    assert(!shared_->stopping);
    shared_->incoming.push_back(std::move(t));
  }
  shared_->wake();
}

}  // namespace orp::api
