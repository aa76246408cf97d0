#include "web/page.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>

namespace orp::web {
namespace {

class EchoHandler : public PageHandler {
 public:
  Task<PageReply> handle(PageEvent event) override {
    PageReply reply;
    reply.html.element("p", {{"id", "path"}}, event.path + "|" + event.action);
    reply.effects.push_back(Effect::focus("path"));
    co_return reply;
  }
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
    hasPolicy |= name == "Content-Security-Policy" && value.find("script-src orp:") != std::string::npos;
  EXPECT_TRUE(hasPolicy);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/assets/app.js", ""})).contentType,
            "text/javascript; charset=utf-8");
  EXPECT_EQ(testing::runTask(ctx, server.serve({"GET", "/../etc/passwd", ""})).status, 404);
}

TEST(PageServer, AnswersEventsWithHtmlEffectsAndTheirNumber) {
  asio::io_context ctx;
  EchoHandler handler;
  PageServer server(handler);
  auto reply = testing::runTask(
      ctx, server.serve({"POST", "/__event",
                         R"({"seq":7,"type":"action","path":"/home","action":"<b>","online":false})"}));
  ASSERT_EQ(reply.status, 200);
  auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("seq").as_int64(), 7);
  EXPECT_EQ(body.at("html").as_string(), "<p id=\"path\">/home|&lt;b&gt;</p>");
  EXPECT_EQ(body.at("effects").as_array().at(0).at("type").as_string(), "focus");
  EXPECT_EQ(testing::runTask(ctx, server.serve({"POST", "/__event", "not json"})).status, 400);
  EXPECT_EQ(testing::runTask(ctx, server.serve({"POST", "/__event", R"({"type":"hack"})"})).status,
            400);
}

}  // namespace
}  // namespace orp::web
