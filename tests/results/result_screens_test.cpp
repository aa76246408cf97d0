/*
 * Feeds the report-card and results states with JSON catalogs and answers written in the tests,
 * then searches the rendered HTML for text that must or must not be there. Asking for a list, a
 * student's result or a report card yields a ticket, and the answer is given back with it; a test
 * can so deliver answers late and check that an outdated ticket changes nothing. Coupons carry no
 * ticket, so their answer counts even after a filter change.
 */
#include "results/report_card_screen.hpp"
#include "results/results_screen.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::results {
namespace {

namespace json = boost::json;

// Exactly one section lets start() choose it unaided, and one student per class lets a class
// filter admit one and refuse the other. Ids are numbers here, while the state keeps them as text.
const json::object kOneSection = json::parse(R"({
  "sections":[{"id":2,"section":"Primaire"}],
  "classes":[{"id":20,"classe":"6e","section_id":2},{"id":21,"classe":"5e","section_id":2}],
  "students":[{"id":1,"nom":"A","section_id":2,"classe_id":20},
              {"id":2,"nom":"B","section_id":2,"classe_id":21}],
  "indices":[]})")
                                     .as_object();

TEST(ReportCards, ChoiceRulesAndLateAnswers) {
  ReportCardState state;
  state.start(kOneSection);
  EXPECT_EQ(state.section, "2");  // the single section is chosen...
  state.setSection("", kOneSection);
  EXPECT_EQ(state.section, "2");  // ...and stays so
  EXPECT_EQ(candidateStudents(kOneSection, state).size(), 2u);

  // Student A's card arrives after B was chosen: it is not shown for B.
  const auto forA = state.chooseStudent("1", true);
  ASSERT_TRUE(forA);
  const auto forB = state.chooseStudent("2", true);
  ASSERT_TRUE(forB);
  state.answer(*forA, std::string("<p>carte de A</p>"));
  EXPECT_FALSE(state.card);
  // Dropping A's card must not end the wait, since B's request is still open.
  EXPECT_TRUE(state.loading);
  state.answer(*forB, std::string("<p>carte de B</p>"));
  EXPECT_EQ(state.card, "<p>carte de B</p>");
  EXPECT_NE(renderReportCards(state, kOneSection, "").str().find("id=\"bulletin-print\""),
            std::string::npos);

  // A class B is not in clears B and the card.
  state.setClass("20", kOneSection);
  EXPECT_EQ(state.student, "");
  EXPECT_FALSE(state.card);

  // Clearing the student asks for nothing; an answer still on its way is dropped.
  const auto forA2 = state.chooseStudent("1", true);
  ASSERT_TRUE(forA2);
  EXPECT_FALSE(state.chooseStudent("", true));
  state.answer(*forA2, std::string("late"));
  EXPECT_FALSE(state.card);
  EXPECT_FALSE(state.loading);
  EXPECT_NE(renderReportCards(state, kOneSection, "").str().find("Aucun bulletin affiché"),
            std::string::npos);

  // No token or year: no request, no message.
  EXPECT_FALSE(state.chooseStudent("1", false));
  EXPECT_EQ(state.error, "");

  // A failure without a message shows the screen's own sentence.
  const auto failing = state.chooseStudent("1", true);
  state.answer(*failing, makeError(""));
  EXPECT_EQ(state.error, kReportCardUnavailable);

  // A blank answer is no card: the empty state and the sentence, nothing to print.
  const auto blank = state.chooseStudent("1", true);
  state.answer(*blank, std::string(" \n"));
  EXPECT_FALSE(state.card);
  EXPECT_EQ(state.error, kReportCardUnavailable);
  const auto page = renderReportCards(state, kOneSection, "").str();
  EXPECT_NE(page.find("Aucun bulletin affiché"), std::string::npos);
  EXPECT_EQ(page.find("bulletin-frame"), std::string::npos);
}

// Every filter change clears the choice, even of a student the new filter still admits; a
// sync that gives the chosen student the server's id keeps it and its card, one that removes
// it clears both.
TEST(ReportCards, FilterChangesClearTheChoiceAndASyncFollowsTheStudent) {
  auto catalog = json::parse(R"({"sections":[{"id":2,"section":"Primaire"}],
    "students":[{"id":1700000000000,"uuid":"u-a","nom":"A","section_id":2}],"indices":[]})")
                     .as_object();
  ReportCardState state;
  state.start(catalog);
  // followStudent runs between the request and its answer, as a sync could. It must leave the
  // ticket valid, or the card checked after the second choose() would be missing.
  const auto choose = [&] {
    const auto generation = state.chooseStudent("1700000000000", true);
    state.followStudent(catalog);
    state.answer(*generation, std::string("<p>carte</p>"));
  };
  choose();
  // The catalog has no indices and the new value is empty, so nothing is narrowed; the call alone
  // clears the choice.
  state.setIndex("", catalog);
  EXPECT_EQ(state.student, "");
  EXPECT_FALSE(state.card);

  choose();
  auto& student = catalog["students"].as_array()[0].as_object();
  // Only the id changes, from 1700000000000 to 501; the uuid stays and still identifies the row.
  student["id"] = 501;
  state.followStudent(catalog);
  EXPECT_EQ(state.student, "501");
  EXPECT_EQ(state.card, "<p>carte</p>");

  catalog["students"].as_array().clear();
  state.followStudent(catalog);
  EXPECT_EQ(state.student, "");
  EXPECT_FALSE(state.card);
}

TEST(ReportCards, ServerCardIsShownInAFullySandboxedFrame) {
  ReportCardState state;
  state.start(kOneSection);
  const auto g = state.chooseStudent("1", true);
  // The card holds a script and a bare double quote: unescaped, the quote would end a
  // double-quoted attribute early and the rest would be read as markup of the page.
  state.answer(*g, std::string("<html><script>parent.x()</script>\"</html>"));
  const auto html = renderReportCards(state, kOneSection, "2025-2026").str();
  // An empty sandbox attribute applies every restriction: the framed page runs no script and gets
  // an origin of its own. A token such as allow-same-origin would lift part of that.
  const auto frame = html.find("<iframe sandbox=\"\"");
  ASSERT_NE(frame, std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("allow-same-origin"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;parent.x()&lt;/script&gt;&quot;"), std::string::npos);
  // The print button is no longer disabled once a card arrived.
  const auto button = html.find("id=\"bulletin-print\"");
  EXPECT_EQ(html.substr(button, html.find('>', button) - button).find("disabled"),
            std::string::npos);
}

// Puts the name in the inner eleve object and the QR code in the outer one. The two notes cover
// both number forms, 14.5 and a whole 15, and the second course has an empty label.
json::object studentAnswer(const char* name, const char* svg) {
  json::object answer = json::parse(R"({"eleve":{"eleve":{"postnom":"","prenom":"",
      "totalNote":15,"totalCours":20,"percentage":75,"place":2,"qualification":{"code":"A"}},
      "classe":{"classe":"6e"},"periode":{"periode":"P1"},"ecole":{"designation":"EP Lumière"}},
      "notes":[{"cours":"Calcul","note":14.5,"max":20},{"cours":"","note":15,"max":20}]})")
                            .as_object();
  answer["eleve"].as_object()["eleve"].as_object()["nom"] = name;
  answer["eleve"].as_object()["qrCodeSvg"] = svg;
  return answer;
}

TEST(Results, LateAnswersAreDroppedForEveryKindOfRequest) {
  ResultsState state;
  const auto first = state.nextLoad();
  const auto second = state.nextLoad();
  state.answerList(first, json::object{{"messageErreur", "ancienne"}});
  EXPECT_FALSE(state.answer);
  state.answerList(second, json::object{{"eleves", json::array()}});
  EXPECT_TRUE(state.answer);

  const auto forA = state.openStudent();
  const auto forB = state.openStudent();
  state.answerStudent(forA, studentAnswer("A", ""));
  EXPECT_FALSE(state.student);
  state.answerStudent(forB, studentAnswer("B", ""));
  ASSERT_TRUE(state.student);

  // A filter change closes the result; coupons asked for before it still print (they name their
  // class), and their failure still shows: a search typed meanwhile dropped both silently.
  state.startCoupons();
  state.setClass("21");
  state.setSearch("Kab");
  EXPECT_FALSE(state.student);
  // The HTML comes back as the return value for the caller to print, and the call ends the
  // printing state whatever the filters now are.
  EXPECT_EQ(state.answerCoupons(std::string("<div>coupons</div>")), "<div>coupons</div>");
  EXPECT_FALSE(state.printingCoupons);
  state.startCoupons();
  state.setSemester("2");
  EXPECT_FALSE(state.answerCoupons(makeError("")));
  EXPECT_EQ(state.error, kCouponsUnavailable);
}

TEST(Results, StudentFormsCutTheNameOnlyOnTheThermalFormAndShowTheQrAsAnImage) {
  const std::string longName(64, 'N');
  // Two raw strings are joined because the second holds )" twice, which would end a plain R"(
  // literal; the svg delimiter prevents that.
  const char* hostile =
      R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script>)"
      R"svg(<a href="javascript:alert(2)"><rect/></a><foreignObject><p onclick="x()"/></foreignObject></svg>)svg";
  ResultsState state;
  state.answerStudent(state.openStudent(), studentAnswer(longName.c_str(), hostile));
  const json::object catalog;
  const ResultsView view{&catalog, nullptr};
  const auto thermal = thermalResult(state, view).str();
  const auto a4 = a4Result(state, view).str();
  // The 64-letter name must be cut to exactly 50 letters directly before the next tag, without an
  // ellipsis; a run of 51 anywhere would mean a missed cut.
  EXPECT_NE(thermal.find(std::string(50, 'N') + "<"), std::string::npos);
  EXPECT_EQ(thermal.find(std::string(51, 'N')), std::string::npos);
  EXPECT_NE(a4.find(longName), std::string::npos);
  // Even the opening svg tag must be absent: the drawing goes in base64 into an img, where
  // browsers run no scripts, and base64 has no < character that could form a tag.
  for (const char* inert : {"<script", "javascript:", "<foreignObject", "onclick", "<svg"})
    EXPECT_EQ(thermal.find(inert), std::string::npos) << inert;
  EXPECT_NE(thermal.find("<img src=\"data:image/svg+xml;base64,"), std::string::npos);
  // Notes use a decimal comma and two places, 14.5 giving 14,50, but a whole 15 stays 15.
  // Percentages keep the point, as in 75.00%.
  EXPECT_NE(thermal.find("14,50/20"), std::string::npos);
  EXPECT_NE(thermal.find("15/20"), std::string::npos);
  EXPECT_NE(thermal.find("N/A"), std::string::npos);  // a course without a label
  EXPECT_NE(a4.find("<td>14,50</td>"), std::string::npos);
  EXPECT_NE(a4.find("75.00%"), std::string::npos);
  EXPECT_NE(renderResults(state, view).str().find("2e"), std::string::npos);
}

TEST(Results, TableRowsPlacesColoursAndTheCouponsButton) {
  ResultsState state;
  state.filters.classe = "10";
  // The js delimiter is needed because url(x)" would close a plain raw string. The rows cover a
  // first place, a second place and a student without notes, whose place is text instead of a
  // number.
  state.answerList(state.nextLoad(), json::parse(R"js({"isMaternelle":true,"hasNotes":true,
      "globalStats":{"totalEleves":3,"moyenneClasse":48.5,"tauxReussite":66.666,
                     "meilleurPourcentage":87.5},
      "eleves":[
        {"id":1,"nom":"Un","hasNotes":true,"place":1,"percentage":87.5,"totalNote":42,
         "totalCours":48,"qualification":{"code":"TB","color_hex":"#0a0"}},
        {"id":2,"nom":"Deux","hasNotes":true,"place":2,"percentage":40,"totalNote":19.5,
         "totalCours":48,"qualification":{"code":"I","color_hex":"red;background:url(x)"}},
        {"id":3,"nom":"<b>Trois</b>","hasNotes":false,"place":"N/A"}]})js")
                                         .as_object());
  const json::object catalog;
  const auto html = renderResults(state, {&catalog, nullptr}).str();
  for (const char* expected :
       {"1<sup>er</sup>", "2<sup>ème</sup>", "results-badge\">N/A", "Max (/48)", "Qualification",
        "background:#0a0", "19,50", "66.67%", "48.50%", "87.5%", "Pas encore noté",
        "&lt;b&gt;Trois&lt;/b&gt;", ">Trimestre<", "3 résultat(s) trié(s) par ordre de mérite."})
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  // color_hex goes into a style attribute, where a semicolon would start a second declaration, so
  // the plain #0a0 is taken over and this longer value is left out.
  EXPECT_EQ(html.find("url(x)"), std::string::npos);
  EXPECT_EQ(html.find("resultats-periode"), std::string::npos);

  // Nobody with notes: the coupons button is disabled.
  ResultsState none;
  none.filters.classe = "10";
  // The answer's own hasNotes is true while its only student has none, so the button has to follow
  // the students, not the flag of the whole answer.
  none.answerList(
      none.nextLoad(),
      json::parse(R"({"hasNotes":true,"eleves":[{"id":1,"hasNotes":false}]})").as_object());
  const auto other = renderResults(none, {&catalog, nullptr}).str();
  const auto button = other.find("id=\"resultats-coupons\"");
  ASSERT_NE(button, std::string::npos);
  EXPECT_NE(other.substr(button, other.find('>', button) - button).find("disabled"),
            std::string::npos);
  EXPECT_NE(other.find("Max Possible"), std::string::npos);
}

}  // namespace
}  // namespace orp::results
