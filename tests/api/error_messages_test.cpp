/*
 * Checks the functions that turn a failed answer into a sentence, using tables of input and exact
 * output with no server. They are taken one by one: the text found in a body, the raw message, the
 * sentence displayed for it, and the message for a failed document. Many rows match several rules
 * at once, so they fix which rule wins.
 */
#include "api/error_messages.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::api {
namespace {
namespace json = boost::json;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ErrorMessages, ExtractsTheTextOfAnErrorBody) {
  // Expected from a page that spreads this text over lines: each run of white space, U+00A0
  // included, shrinks to one space. The tag and class match in either case, and the text stops at
  // the next tag, so the <span> adds nothing.
  const std::string sql = "SQLSTATE[42S22]: Column not found: 1054 Unknown column 'x'";
  struct Case {
    std::string body, expected;
  } cases[] = {
      {"", ""},
      {"  \n\t ", ""},
      {"<html><div class=\"exception-message\">\n   SQLSTATE[42S22]:  Column not found:\n 1054 "
       "Unknown column 'x'\n</div><title>Server Error</title>",
       sql},
      {"<DIV Class=\"Exception-Message break-words\">  Boom\u00a0 here <span>x</span></DIV>",
       "Boom here"},
      // A div with another attribute is not the error element; the title is used instead.
      {"<div id=\"a\" class=\"exception-message\">no</div><title> Page\n expirée </title>",
       "Page expirée"},
      {"<title></title><p>Plain   text\r\n body</p>", "<title></title><p>Plain text body</p>"},
      {"  Bad   Gateway \n", "Bad Gateway"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractErrorText(c.body), c.expected) << c.body;
}

TEST(ErrorMessages, CutsLongPlainBodiesByCharactersNotBytes) {
  // 1500 é are 3000 bytes. The cut keeps 1200 characters, or 2400 bytes; counting bytes would keep
  // only 600 of them.
  const std::string text = extractErrorText(repeat("é", 1500));
  EXPECT_EQ(text, repeat("é", 1200));
  EXPECT_EQ(extractErrorText(repeat("a", 1500)).size(), 1200u);
}

// A message that is not empty wins over email. An email that is not a list is passed over and the
// body itself is shown; an empty body leaves only the status and path.
TEST(ErrorMessages, BuildsTheRawMessageInItsOrder) {
  struct Case {
    std::string body;
    int status;
    std::string expected;
  } cases[] = {
      {R"({"message":"Identifiants invalides","email":["x"]})", 422, "Identifiants invalides"},
      {R"({"message":"","email":["Adresse inconnue"]})", 422, "Adresse inconnue"},
      {R"({"errors":{"email":["Compte désactivé"]}})", 422, "Compte désactivé"},
      {R"({"email":"not a list"})", 422, R"({"email":"not a list"})"},
      {"", 502, "Erreur HTTP 502 sur /desktop/sync/status?a=1"},
  };
  for (const auto& c : cases) {
    // With an error code, parse does not throw on the empty body but gives a null value, which
    // lets the last row reach its fallback.
    boost::system::error_code ec;
    const json::value parsed = json::parse(c.body, ec);
    EXPECT_EQ(rawErrorMessage(parsed, c.body, c.status, "/desktop/sync/status?a=1"), c.expected);
  }
}

// "Connection refused (401)" also holds a 401, but the connection rule comes first. "Required
// field" matches nothing because of its capital.
TEST(ErrorMessages, AppliesTheDisplayRulesInOrderAndCaseSensitively) {
  struct Case {
    std::string raw, expected;
  } cases[] = {
      {"SQLSTATE[HY000] Connection lost", "SQLSTATE[HY000] Connection lost"},
      {"Unknown column 'a' required", "Unknown column 'a' required"},
      {"Connection refused (401)", kConnectionProblemMessage},
      {"network down", kConnectionProblemMessage},
      {"HTTP 403 Forbidden", kSessionExpiredMessage},
      {"unauthorized", kSessionExpiredMessage},
      {"The name field is required.", kInvalidDataMessage},
      {"validation failed", kInvalidDataMessage},
      {"Unauthenticated.", "Unauthenticated."},
      {"Required field", "Required field"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(displayedErrorMessage(c.raw), c.expected) << c.raw;
}

// A 404 gives the fixed sentence even when the body has text. Other statuses take message, then
// error, then text that is not JSON.
TEST(ErrorMessages, NamesTheDocumentFailure) {
  struct Case {
    int status;
    std::string body, expected;
  } cases[] = {
      {404, "Not here", "Document indisponible (404)."},
      {404, "", "Document indisponible (404)."},
      {403, R"({"message":"Accès refusé 403","error":"x"})", "Accès refusé 403"},
      {422, R"({"error":"Classe requise"})", "Classe requise"},
      {500, R"({"other":1})", "Document indisponible (500)."},
      {500, "<title>Server Error</title>", "Server Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(documentErrorMessage(c.status, c.body), c.expected);
}

}  // namespace
}  // namespace orp::api
