/*
 * Sends requests one at a time through PageServer's serve coroutine, with a stub handler behind
 * it, and checks the status, headers and body that come back. Each test builds its own io_context,
 * handler and server, so nothing the server remembers passes from one test to another. Inside a
 * test the server is kept, and the order of requests matters wherever event numbers or stored
 * frames are compared.
 */
#include "web/page.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>

namespace orp::web {
namespace {

// Puts what it received into its reply, so a test can read there what reached the handler, and
// keeps camera frames in order of arrival.
class EchoHandler : public PageHandler {
 public:
  Task<PageReply> handle(PageEvent event) override {
    PageReply reply;
    reply.html.element("p", {{"id", "path"}}, event.path + "|" + event.action);
    reply.effects.push_back(Effect::focus("path"));
    co_return reply;
  }
  std::optional<SchemeResponse> file(std::string_view path) override {
    if (path != "/photos/eleves/7") return std::nullopt;
    // The second escape ends at the j, which is no hex digit, so the body is two raw bytes and the
    // letters jpeg: six bytes that are not valid UTF-8 and must pass through unchanged.
    return SchemeResponse{200, "image/jpeg", "\xFF\xD8jpeg", {}};
  }
  void cameraFrame(CameraFrame frame) override { frames.push_back(std::move(frame)); }
  std::vector<CameraFrame> frames;
};

TEST(PageServer, ServesTheEmbeddedPageWithItsPolicy) {
  asio::io_context ctx;
  EchoHandler handler;
  PageServer server(handler);
  auto index = testing::runTask(ctx, server.serve({"GET", "/", ""}));
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<title>ORP Tamuri Desktop</title>"), std::string::npos);
  bool hasPolicy = false;
  for (const auto& [name, value] : index.headers)
    hasPolicy |=
        name == "Content-Security-Policy" && value.find("script-src orp:") != std::string::npos;
  EXPECT_TRUE(hasPolicy);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/assets/app.js", ""})).contentType,
            "text/javascript; charset=utf-8");
  // Neither the server's own pages nor the handler has this path: file returns nullopt, which
  // becomes a 404.
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/../etc/passwd", ""})).status, 404);
  // The handler's own files, with the same policy; what it does not know is not found.
  auto photo = testing::runTask(ctx, server.serve({"GET", "/photos/eleves/7", ""}));
  EXPECT_EQ(photo.status, 200);
  EXPECT_EQ(photo.contentType, "image/jpeg");
  EXPECT_EQ(photo.body, "\xFF\xD8jpeg");
  // The handler gives its file no headers, so the policy here has to come from the server.
  EXPECT_EQ(photo.headers, index.headers);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/photos/eleves/8", ""})).status, 404);
}

TEST(PageServer, AnswersEventsWithHtmlEffectsAndTheirNumber) {
  asio::io_context ctx;
  EchoHandler handler;
  PageServer server(handler);
  auto reply = testing::runTask(
      ctx,
      server.serve({"POST", "/__event",
                    R"({"seq":7,"type":"action","path":"/home","action":"<b>","online":false})"}));
  // Stops here on another status, since parsing a body that is not JSON would throw.
  ASSERT_EQ(reply.status, 200);
  auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("seq").as_int64(), 7);
  // The handler wrote the action as text, so its angle brackets must arrive escaped and not as a
  // tag.
  EXPECT_EQ(body.at("html").as_string(), "<p id=\"path\">/home|&lt;b&gt;</p>");
  EXPECT_EQ(body.at("effects").as_array().at(0).at("type").as_string(), "focus");
  EXPECT_EQ(testing::runTask(ctx, server.serve({"POST", "/__event", "not json"})).status, 400);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"POST", "/__event", R"({"type":"hack"})"})).status,
            400);
}

// Whatever reaches the core's door, it answers with an error, the handler never sees it, and the
// next proper event is served.
TEST(PageServer, RefusesAbusiveEventsAndKeepsServing) {
  asio::io_context ctx;
  EchoHandler handler;
  PageServer server(handler);
  const auto event = [](int seq, std::string_view type = "action") {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":")" + std::string(type) +
           R"(","path":"/home","action":"a"})";
  };
  // Well-formed JSON with a fresh number, so size alone is the ground for refusing it.
  std::string huge = R"({"seq":50,"type":"action","path":"/home","action":")";
  huge.append(10 * 1024 * 1024, 'x');
  huge += R"("})";
  // The rows depend on their order. Once 10 is accepted, another 10 and a late 9 get 409. Refused
  // events carrying 11, 12 and 50 must not move the count, or the later 11 would fail. A navigate
  // event restarts it, so 1 and then 2 pass although 11 came before.
  const struct {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"first", event(10), 200},
      {"not JSON", "{\"seq\":11,", 400},
      {"a list", "[1,2]", 400},
      {"unknown type", event(11, "drop-tables"), 400},
      {"no number", R"({"type":"action","path":"/home"})", 400},
      {"a number as text", R"({"seq":"12","type":"action"})", 400},
      {"not UTF-8", "{\"seq\":12,\"type\":\"action\",\"action\":\"\xC3\x28\"}", 400},
      {"lone surrogate", R"({"seq":12,"type":"action","action":"\ud800"})", 400},
      {"10 MB", huge, 413},
      {"nested deeply", std::string(100000, '[') + std::string(100000, ']'), 400},
      {"replayed", event(10), 409},
      {"late", event(9), 409},
      {"a second look at the first number after a reload", event(1), 409},
      {"next", event(11), 200},
      {"the page was loaded again", event(1, "navigate"), 200},
      {"and goes on from there", event(2), 200},
  };
  int handled = 0;
  for (const auto& c : cases) {
    const auto reply = testing::runTask(ctx, server.serve({"POST", "/__event", c.body}));
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (reply.status == 200) ++handled;
  }
  // The accepted events are 10, 11, the navigate numbered 1, and 2.
  EXPECT_EQ(handled, 4);
}

// Camera frames reach the handler only whole, at their announced size, within 640 pixels a side.
TEST(PageServer, TakesCameraFramesOfTheirAnnouncedSizeOnly) {
  asio::io_context ctx;
  EchoHandler handler;
  PageServer server(handler);
  // A frame has one byte per pixel, so 4 by 3 needs 12 bytes and both 11 and 13 fail. The 641 by 1
  // and 0 by 0 rows do match their byte counts, which leaves the side itself as the reason for
  // refusal.
  const struct {
    const char* path;
    std::size_t bytes;
    int status;
  } cases[] = {
      {"/__frame/4/3", 12, 200},    {"/__frame/640/480", 640 * 480, 200},
      {"/__frame/4/3", 11, 400},    {"/__frame/4/3", 13, 400},
      {"/__frame/641/1", 641, 400}, {"/__frame/0/0", 0, 400},
      {"/__frame/-4/3", 12, 400},   {"/__frame/4", 4, 400},
      {"/__frame/4/3/", 12, 400},   {"/__frame/4x/3", 12, 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        testing::runTask(ctx, server.serve({"POST", c.path, std::string(c.bytes, 'a')})).status,
        c.status)
        << c.path << " " << c.bytes;
  // Just the two accepted rows may have been stored; the assertion also guards the index below.
  ASSERT_EQ(handler.frames.size(), 2u);
  EXPECT_EQ(handler.frames[1].width, 640);
  EXPECT_EQ(handler.frames[1].height, 480);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/__frame/4/3", ""})).status, 404);
}

}  // namespace
}  // namespace orp::web
