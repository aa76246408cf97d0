/*
 * Sends real HTTP requests from HttpClient to a loopback server and checks the outcome as a value:
 * body text, error message and status. The table test passes each case through run(), which
 * flattens JSON and document requests into one Outcome so the same assertions serve both. The
 * later tests look at what the server received, then at two requests sharing one io_context.
 * Coroutines advance only while runTask or the context runs on the test's thread, whereas the
 * server's handlers run on threads of their own.
 */
#include "api/http_client.hpp"

#include "api/error_messages.hpp"
#include "api/json_text.hpp"
#include "loopback_server.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/parse.hpp>

namespace orp::api {
namespace {
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::LoopbackServer;

enum class Kind { Json, Document };
enum class Server { Answers, Hangs, Refuses };

// One row of the table: status and body are what the server sends, the expected fields what run()
// must return. An expectedStatus of 0 means that no HTTP answer was received, as with a time-out,
// a refused connection or an abort.
struct Case {
  const char* name;
  Kind kind;
  Server server;
  int status;
  std::string body;
  std::string path;
  std::string expected;  // message on failure; serialized object or document text on success
  int expectedStatus;
  bool expectedOk = false;
  bool expectedNotJson = false;
  bool abortSoon = false;
};

struct Outcome {
  bool ok = false;
  std::string text;
  int status = 0;
  bool notJson = false;
};

Task<Outcome> run(HttpClient& client, const Case& c) {
  AbortSignal abort;
  if (c.abortSoon) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, 100ms);
    // The handler holds the shared pointer, so the timer outlives this block until it fires. It
    // also holds a copy of the signal, so the abort reaches the request only because copies share
    // one state.
    timer->async_wait([timer, abort](auto) mutable { abort.abort(); });
  }
  if (c.kind == Kind::Document) {
    auto result = co_await client.documentRequest(c.path, "tok", abort);
    if (!result) co_return Outcome{false, result.error().message, result.error().status};
    // A successful document result is just its text, so 200 is filled in here rather than read
    // from the answer.
    co_return Outcome{true, *result, 200};
  }
  JsonRequestOptions options;
  // Short enough to end a hanging JSON case quickly. Document requests get no such limit here, so
  // the hanging document case relies on the abort after 100 ms.
  options.timeout = 300ms;
  options.abort = abort;
  auto result = co_await client.jsonRequest(c.path, std::move(options));
  if (!result) co_return Outcome{false, result.error().message, result.error().status};
  co_return Outcome{true, toJsonText(result->body), result->status, result->bodyNotJson};
}

// Used with "é", which takes two bytes in UTF-8: 1500 copies are 3000 bytes, and the expected 1200
// copies are 2400. The case therefore shows that long messages are cut by character, not by byte.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HttpClient, TurnsEveryAnswerIntoAValueOrTheSentenceToShow) {
  // The line break and indentation before 1054 must come out as a single space, and the spaces
  // around the whole message must disappear.
  const std::string sqlPage =
      "<!doctype html><html><head><title>Server Error</title></head><body>"
      "<div class=\"exception-message break-all\">\n    SQLSTATE[42S22]: Column not found:\n"
      "      1054 Unknown column 'montant_x'  </div></body></html>";
  // Two pairs are easy to misread. An empty 200 and a portal page both give "{}", but only the
  // page sets notJson. A 400 whose message contains "401" becomes the session message, while a
  // true 401 without that text keeps its own message.
  const Case cases[] = {
      {"empty 200", Kind::Json, Server::Answers, 200, "", "/desktop/branding", "{}", 200, true},
      {"object 200", Kind::Json, Server::Answers, 200, R"({"app_name":"É","n":2.5})",
       "/desktop/branding", R"({"app_name":"É","n":2.5})", 200, true},
      {"portal page 200", Kind::Json, Server::Answers, 200, "<html>Wi-Fi login</html>",
       "/desktop/bootstrap", "{}", 200, true, true},
      {"422 required", Kind::Json, Server::Answers, 422,
       R"({"message":"The password field is required."})", "/desktop/auth/login",
       kInvalidDataMessage, 422},
      {"500 SQL page", Kind::Json, Server::Answers, 500, sqlPage, "/desktop/sync/push",
       "SQLSTATE[42S22]: Column not found: 1054 Unknown column 'montant_x'", 500},
      {"502 empty", Kind::Json, Server::Answers, 502, "", "/desktop/documents/resultats?year_id=4",
       "Erreur HTTP 502 sur /desktop/documents/resultats?year_id=4", 502},
      {"message with 401", Kind::Json, Server::Answers, 400, R"({"message":"Jeton 401 refusé"})",
       "/desktop/sync/status", kSessionExpiredMessage, 400},
      {"401 without test word", Kind::Json, Server::Answers, 401,
       R"({"message":"Unauthenticated."})", "/desktop/sync/status", "Unauthenticated.", 401},
      {"long plain body", Kind::Json, Server::Answers, 500, repeat("é", 1500),
       "/desktop/sync/status", repeat("é", 1200), 500},
      {"no answer in time", Kind::Json, Server::Hangs, 0, "", "/desktop/bootstrap", kTimeoutMessage,
       0},
      {"refused", Kind::Json, Server::Refuses, 0, "", "/desktop/branding",
       kConnectionImpossibleMessage, 0},
      {"aborted by the caller", Kind::Document, Server::Hangs, 0, "",
       "/desktop/documents/bulletins/3?year_id=1", kAbortedMessage, 0, false, false, true},
      {"document 200", Kind::Document, Server::Answers, 200, "<html>bulletin</html>",
       "/desktop/documents/bulletins/3?year_id=1", "<html>bulletin</html>", 200, true},
      {"document 200 after a byte-order mark", Kind::Document, Server::Answers, 200,
       "\xEF\xBB\xBF<!DOCTYPE html><html>bulletin</html>", "/desktop/documents/bulletin",
       "<!DOCTYPE html><html>bulletin</html>", 200, true},
      {"document 404", Kind::Document, Server::Answers, 404, "No such payment",
       "/desktop/documents/paiements/9/recu-caisse", "Document indisponible (404).", 404},
      {"document JSON error", Kind::Document, Server::Answers, 422,
       R"({"error":"Choisissez une classe"})", "/desktop/documents/resultats/coupons",
       "Choisissez une classe", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before it is filled because the handler refers to it; the handler runs only once a
    // request arrives, after the assignment.
    std::unique_ptr<LoopbackServer> server;
    server = std::make_unique<LoopbackServer>([&](const httplib::Request&, httplib::Response& res) {
      if (c.server == Server::Hangs) server->hang();
      res.status = c.status;
      // Every body goes out labelled as HTML, JSON ones included, so the expected results cannot
      // depend on the content type.
      res.set_content(c.body, "text/html; charset=UTF-8");
    });
    const std::string base =
        c.server == Server::Refuses
            ? "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/api"
            : server->apiBase();
    // The base ends in a slash and each path starts with one. The target check below expects a
    // single slash, as in "/api/desktop/branding", with the query string kept.
    HttpClient client(base + "/");
    asio::io_context ctx;
    const auto start = std::chrono::steady_clock::now();
    const Outcome got = orp::testing::runTask(ctx, run(client, c));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got.ok, c.expectedOk);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(got.status, c.expectedStatus);
    EXPECT_EQ(got.notJson, c.expectedNotJson);
    // hang() can hold the reply for 10 s, so staying under 3 s proves that the client gave up by
    // itself.
    if (c.server == Server::Hangs) EXPECT_LT(elapsed, 3s) << "time-out and abort act promptly";
    if (c.server == Server::Answers) EXPECT_EQ(server->last().target, "/api" + c.path);
  }
}

TEST(HttpClient, SendsTheStatedHeadersAndPlainDecimalBodies) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  HttpClient client(server.apiBase());
  asio::io_context ctx;

  JsonRequestOptions post;
  post.method = HttpMethod::Post;
  post.token = "abc|123";
  // 2800.0 is parsed as a double, yet must be sent as 2800, without a fraction or exponent.
  post.body = json::parse(R"({"device_uuid":"d-1","montant":2800.0})");
  ASSERT_TRUE(orp::testing::runTask(ctx, client.jsonRequest("/desktop/sync/push", post)));
  auto seen = server.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Authorization"), "Bearer abc|123");
  EXPECT_EQ(seen.body, R"({"device_uuid":"d-1","montant":2800})");

  ASSERT_TRUE(orp::testing::runTask(ctx, client.jsonRequest("/desktop/branding")));
  seen = server.last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // header() returns this marker for a missing header, which tells it apart from one sent empty.
  EXPECT_EQ(seen.header("Authorization"), "<absent>");

  ASSERT_TRUE(orp::testing::runTask(ctx, client.documentRequest("/desktop/documents/x", "t")));
  seen = server.last();
  EXPECT_EQ(seen.header("Accept"), "text/html, application/json");
  EXPECT_EQ(seen.header("Authorization"), "Bearer t");

  // A token that could forge header lines never reaches the wire.
  JsonRequestOptions forged;
  // CR LF ends a header line, so sent unchanged this value would add a separate X-Admin header.
  forged.token = "abc\r\nX-Admin: 1";
  auto refused = orp::testing::runTask(ctx, client.jsonRequest("/desktop/sync/status", forged));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kSessionExpiredMessage);
}

TEST(HttpClient, RunsRequestsSideBySideAndResumesOnTheCallersThread) {
  std::unique_ptr<LoopbackServer> server;
  server =
      std::make_unique<LoopbackServer>([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/slow") server->hang();
        res.set_content(R"({"ok":true})", "application/json");
      });
  HttpClient client(server->apiBase());
  asio::io_context ctx;
  AbortSignal abortSlow;
  // The optional tells whether the request has ended; the Result inside tells how.
  std::optional<Result<std::string>> slow;
  asio::co_spawn(
      ctx, [&]() -> Task<void> { slow = co_await client.documentRequest("/slow", "t", abortSlow); },
      asio::detached);

  const auto callerThread = std::this_thread::get_id();
  // The lambda is a temporary called on the spot. Its coroutine uses the captures through it,
  // which works because it lives until runTask has returned.
  auto fast = orp::testing::runTask(ctx, [&]() -> Task<std::thread::id> {
    auto result = co_await client.jsonRequest("/fast");
    EXPECT_TRUE(result && result->body.contains("ok"));
    co_return std::this_thread::get_id();
  }());
  EXPECT_EQ(fast, callerThread);
  // Still empty although the fast request has completed on the same client, so requests do not
  // queue behind one another.
  EXPECT_FALSE(slow) << "the slow request is still waiting";

  abortSlow.abort();
  orp::testing::runTask(ctx, [&]() -> Task<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The slow coroutine is detached and cannot be awaited, so its result is polled. Each timer
    // wait hands the thread back to the context; without it the loop would never let that
    // coroutine finish.
    while (!slow) {
      timer.expires_after(10ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }());
  ASSERT_FALSE(*slow);
  EXPECT_EQ(slow->error().message, kAbortedMessage);
}

}  // namespace
}  // namespace orp::api
