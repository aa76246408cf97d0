/*
 * Calls DesktopApi against a loopback server that gives one canned answer per table row, then
 * compares both sides: the text that the result reduces to, and the method, target, body and
 * Authorization header the server saw. The handler reads the current row through a shared pointer,
 * so the loop sets that pointer before it makes the call. The building of query strings is checked
 * apart, with no server.
 */
#include "api/desktop_api.hpp"

#include "api/json_text.hpp"
#include "loopback_server.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <functional>

namespace orp::api {
namespace {
namespace json = boost::json;
using testing::LoopbackServer;

// Fields a row does not name keep their defaults and stay out of the query. "  Jean Paul " loses
// its outer spaces and its inner one becomes +; é goes out as its two UTF-8 bytes, %C3%A9, and &
// and = are escaped so that they cannot split the value. A search of spaces trims to nothing, and
// then even the ? is left out.
TEST(ResultQuery, KeepsTheFixedOrderAndLeavesEmptyValuesOut) {
  struct Case {
    ResultQuery query;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{.yearId = "4", .sectionId = "3", .search = ""}, "?year_id=4&section_id=3"},
      {{.yearId = "4", .search = "  Jean Paul "}, "?year_id=4&search=Jean+Paul"},
      {{.classeId = "12", .periodeId = "2", .search = "é&x=1"},
       "?classe_id=12&periode_id=2&search=%C3%A9%26x%3D1"},
      {{.yearId = "1",
        .sectionId = "2",
        .optionId = "3",
        .classeId = "4",
        .indiceId = "5",
        .semestreId = "6",
        .periodeId = "7",
        .search = "a"},
       "?year_id=1&section_id=2&option_id=3&classe_id=4&indice_id=5&semestre_id=6&periode_id=7&"
       "search=a"},
      {{.search = "   "}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buildResultQuery(c.query), c.expected);
  // Year 0 means no year. The bootstrap rows further down show the same rule in a target: 0 gives
  // the bare path, 7 gives ?year_id=7.
  EXPECT_EQ(yearQuery(0), "");
  EXPECT_EQ(yearQuery(7), "?year_id=7");
}

// What one endpoint sent, and what its result says once reduced to text.
struct Case {
  const char* name;
  // Makes the call and reduces its typed result to a string, so that endpoints with different
  // result types fit in one table.
  std::function<Task<std::string>(DesktopApi&)> call;
  int answerStatus;
  std::string answer;
  // What the server must have seen. The authorization is "<absent>" when the header must be
  // missing, as for branding and login, which take no token.
  std::string method, target, body, authorization;
  std::string expected;
};

// Joins status and message, so that one comparison in a row checks both.
std::string describe(const Error& e) {
  return "error " + std::to_string(e.status) + ": " + e.message;
}

// Runs the summary on a success only. An unexpected failure goes through describe instead, so the
// mismatch shows its status and message and the empty result is not dereferenced.
template <class T>
std::string describeJson(const Result<T>& r, auto&& summary) {
  return r ? summary(*r) : describe(r.error());
}

// Two operations with different uuids, so the push row can have one accepted and the other failed.
// The id 1700000000000 is beyond 32 bits and must come back whole, and the double 2800.0 must go
// out as 2800.
PushRequest twoOperations() {
  PushRequest request{"dev-1", 4, {}};
  request.operations.push_back(
      {"op-a", "paiement", "u-a", "CREATE",
       json::parse(R"({"id":1700000000000,"montant":2800.0})").as_object()});
  request.operations.push_back({"op-b", "eleve", "u-b", "UPDATE", json::object{{"id", 9}}});
  return request;
}

TEST(DesktopApi, CallsEachEndpointAsTheServerExpects) {
  const std::string tok = "Bearer t0k";
  const Case cases[] = {
      {"branding",
       [](DesktopApi& api) -> Task<std::string> {
         // The object is written out again in full, so a key such as "extra" has to survive the
         // call.
         auto r = co_await api.branding();
         co_return describeJson(r, [](auto& o) { return toJsonText(o); });
       },
       200, R"({"app_name":"École","extra":1})", "GET", "/api/desktop/branding", "", "<absent>",
       R"({"app_name":"École","extra":1})"},
      {"login",
       [](DesktopApi& api) -> Task<std::string> {
         // The last argument is sent as remember; the login rows that leave it out send true. The
         // quote in the password must be escaped in the body. The summary shows the answer's
         // device uuid, srv-dev, not the dev-1 that was sent, and prints - for the missing
         // branding.
         auto r = co_await api.login({"0990000000", "pw\"", "dev-1", false});
         co_return describeJson(r, [](auto& a) {
           return a.token + " " + a.deviceUuid.value_or("-") + " " + toJsonText(a.user) + " " +
                  std::to_string(a.years.size()) + " " + (a.branding ? "b" : "-");
         });
       },
       200, R"({"token":"T","user":{"id":1},"years":[{"id":4}],"device":{"uuid":"srv-dev"}})",
       "POST", "/api/desktop/auth/login",
       R"({"email":"0990000000","password":"pw\"","device_uuid":"dev-1","device_name":"ORP Tamuri Desktop","remember":false})",
       "<absent>", R"(T srv-dev {"id":1} 1 -)"},
      {"login without device",
       [](DesktopApi& api) -> Task<std::string> {
         // A 200 is not enough for a sign-in: this answer has a token but an empty user, no years
         // and no device, and becomes an error that keeps status 200.
         auto r = co_await api.login({"a@b.cd", "pw", "dev-1"});
         co_return describeJson(r, [](auto& a) { return a.token; });
       },
       200, R"({"token":"T","user":{}})", "POST", "/api/desktop/auth/login",
       R"({"email":"a@b.cd","password":"pw","device_uuid":"dev-1","device_name":"ORP Tamuri Desktop","remember":true})",
       "<absent>", std::string("error 200: ") + kLoginImpossibleMessage},
      {"login refused",
       [](DesktopApi& api) -> Task<std::string> {
         // The answer has no message key, so the text comes from the list under errors.email.
         auto r = co_await api.login({"a@b.cd", "bad", "dev-1"});
         co_return describeJson(r, [](auto& a) { return a.token; });
       },
       422, R"({"errors":{"email":["Ces identifiants sont incorrects."]}})", "POST",
       "/api/desktop/auth/login",
       R"({"email":"a@b.cd","password":"bad","device_uuid":"dev-1","device_name":"ORP Tamuri Desktop","remember":true})",
       "<absent>", "error 422: Ces identifiants sont incorrects."},
      {"logout",
       [](DesktopApi& api) -> Task<std::string> {
         // An empty body with status 200 is a success here, not an unreadable answer.
         auto r = co_await api.logout("t0k");
         co_return r ? "ok" : describe(r.error());
       },
       200, "", "POST", "/api/desktop/auth/logout", "", tok, "ok"},
      {"bootstrap without year",
       [](DesktopApi& api) -> Task<std::string> {
         auto r = co_await api.bootstrap("t0k", 0);
         co_return describeJson(r, [](auto& j) { return toJsonText(j.body); });
       },
       200, R"({"catalog":{"sections":[]}})", "GET", "/api/desktop/bootstrap", "", tok,
       R"({"catalog":{"sections":[]}})"},
      {"bootstrap of a year behind a portal",
       [](DesktopApi& api) -> Task<std::string> {
         // A page of HTML with status 200 is still a success at this level. The bodyNotJson flag
         // is what lets the caller tell it from a real answer.
         auto r = co_await api.bootstrap("t0k", 7);
         co_return describeJson(r, [](auto& j) { return j.bodyNotJson ? "not json" : "json"; });
       },
       200, "<html>Hotspot</html>", "GET", "/api/desktop/bootstrap?year_id=7", "", tok, "not json"},
      {"status without last sync",
       [](DesktopApi& api) -> Task<std::string> {
         // A JSON null reads as an absent optional, hence "none".
         auto r = co_await api.syncStatus("t0k");
         co_return describeJson(r, [](auto& s) { return s.lastSyncAt.value_or("none"); });
       },
       200, R"({"last_sync_at":null})", "GET", "/api/desktop/sync/status", "", tok, "none"},
      {"heartbeat",
       [](DesktopApi& api) -> Task<std::string> {
         auto r = co_await api.heartbeat("t0k", "dev-1");
         co_return r ? "ok" : describe(r.error());
       },
       500, R"({"message":"Server Error"})", "POST", "/api/desktop/device/heartbeat",
       R"({"device_uuid":"dev-1"})", tok, "error 500: Server Error"},
      {"push",
       [](DesktopApi& api) -> Task<std::string> {
         // The op-zzz entry matches no operation that was sent and is left out of the result. The
         // local_id arrives as a string and is read as a number, and op-b has no message, so it
         // prints as -.
         auto r = co_await api.push("t0k", twoOperations());
         co_return describeJson(r, [](auto& a) {
           std::string out;
           for (auto& i : a.accepted)
             out += "A " + i.operationUuid + " " + std::to_string(i.localId) + ">" +
                    std::to_string(i.appliedId) + " " + i.entityType + "; ";
           for (auto& i : a.failed)
             out += "F " + i.operationUuid + " " + i.message.value_or("-") + "; ";
           return out;
         });
       },
       200,
       R"({"accepted":[{"operation_uuid":"op-a","local_id":"1700000000000","applied_id":55,"entity_type":"paiement"},{"operation_uuid":"op-zzz","local_id":1,"applied_id":2}],"failed":[{"operation_uuid":"op-b"}]})",
       "POST", "/api/desktop/sync/push",
       R"({"device_uuid":"dev-1","year_id":4,"operations":[{"operation_uuid":"op-a","entity_type":"paiement","entity_uuid":"u-a","action":"CREATE","payload":{"id":1700000000000,"montant":2800}},{"operation_uuid":"op-b","entity_type":"eleve","entity_uuid":"u-b","action":"UPDATE","payload":{"id":9}}]})",
       tok, "A op-a 1700000000000>55 paiement; F op-b -; "},
      {"push answer without failed list",
       [](DesktopApi& api) -> Task<std::string> {
         // An empty batch still sends "operations":[]. The answer lacks its failed list, so it is
         // refused with status 200 although accepted is there.
         PushRequest request{"dev-1", 4, {}};
         auto r = co_await api.push("t0k", request);
         co_return describeJson(r, [](auto&) { return "ok"; });
       },
       200, R"({"accepted":[]})", "POST", "/api/desktop/sync/push",
       R"({"device_uuid":"dev-1","year_id":4,"operations":[]})", tok,
       std::string("error 200: ") + kInvalidPushAnswerMessage},
      {"results",
       [](DesktopApi& api) -> Task<std::string> {
         // The empty search leaves no trace in the target, not even "search=".
         auto r = co_await api.results("t0k", {.yearId = "4", .sectionId = "3", .search = ""});
         co_return describeJson(r, [](auto& j) { return toJsonText(j.body); });
       },
       200, R"({"eleves":[],"hasNotes":false})", "GET",
       "/api/desktop/documents/resultats?year_id=4&section_id=3", "", tok,
       R"({"eleves":[],"hasNotes":false})"},
      {"result of one student",
       [](DesktopApi& api) -> Task<std::string> {
         // The student's number goes into the path and the filters into the query, so 12 gives
         // resultats/12?year_id=4 and so on.
         auto r = co_await api.studentResult("t0k", 12, {.yearId = "4", .periodeId = "1"});
         co_return describeJson(r, [](auto& j) { return toJsonText(j.body); });
       },
       200, R"({"notes":[]})", "GET", "/api/desktop/documents/resultats/12?year_id=4&periode_id=1",
       "", tok, R"({"notes":[]})"},
      {"coupons",
       [](DesktopApi& api) -> Task<std::string> {
         // Document calls give the text itself. It comes back unchanged even though the handler
         // labels each answer application/json.
         auto r = co_await api.coupons("t0k", {.yearId = "4", .classeId = "8", .search = "Ngoy K"});
         co_return r ? *r : describe(r.error());
       },
       200, "<html>coupons</html>", "GET",
       "/api/desktop/documents/resultats/coupons?year_id=4&classe_id=8&search=Ngoy+K", "", tok,
       "<html>coupons</html>"},
      {"report card",
       [](DesktopApi& api) -> Task<std::string> {
         // Both numbers are plain integers and easy to swap: 5 ends up in the path, 3 in year_id.
         auto r = co_await api.reportCard("t0k", 5, 3);
         co_return r ? *r : describe(r.error());
       },
       200, "<html>bulletin</html>", "GET", "/api/desktop/documents/bulletins/5?year_id=3", "", tok,
       "<html>bulletin</html>"},
      {"cash receipt",
       [](DesktopApi& api) -> Task<std::string> {
         auto r = co_await api.cashReceipt("t0k", 77);
         co_return r ? *r : describe(r.error());
       },
       404, "", "GET", "/api/desktop/documents/paiements/77/recu-caisse", "", tok,
       "error 404: Document indisponible (404)."},
  };

  // Declared before the server, whose handler holds a reference to it and dereferences it on each
  // request. It is null until the loop sets it, so no request may be made earlier.
  const Case* current = nullptr;
  LoopbackServer server([&](const httplib::Request&, httplib::Response& res) {
    res.status = current->answerStatus;
    res.set_content(current->answer, "application/json");
  });
  HttpClient client(server.apiBase());
  DesktopApi api(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    // A new context for each row keeps work left pending by one call out of the next.
    asio::io_context ctx;
    EXPECT_EQ(orp::testing::runTask(ctx, c.call(api)), c.expected);
    // Read once runTask has returned, so that it is this row's request and not the previous one's.
    const auto seen = server.last();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("Authorization"), c.authorization);
  }
}

}  // namespace
}  // namespace orp::api
