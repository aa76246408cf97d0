/*
 * Covers how HTML fragments become complete printable documents and how these are packed into
 * print effects. Three sheet builders wrap a fragment in their own head and body, and
 * isFullDocument decides whether printHtml still has to wrap what it is given. The effect carries
 * a type, a paper name and the HTML as JSON members. Fragments come either as Html, which escapes
 * its text, or as ServerMarkup, which is inserted as it stands.
 */
#include "print/documents.hpp"
#include "print/exports.hpp"

#include <gtest/gtest.h>

namespace orp::print {
namespace {

using web::Html;

TEST(Documents, IsFullDocument) {
  // Leading white space and letter case are ignored, but the marker must come first. The html tag
  // name must end in white space or ">", which rules out "<htmlx>" and the unfinished "<html".
  const struct {
    const char* html;
    bool full;
  } cases[] = {
      {"<!DOCTYPE html><html></html>", true},
      {"  \n\t<!doctype html><p>x</p>", true},
      {"<!DocType html>", true},
      {"<html>", true},
      {"<HTML lang=\"fr\">", true},
      {"<html\nlang=fr>", true},
      {"<htmlx>", false},
      {"<html", false},
      {"<div>Reçu</div>", false},
      {"", false},
      {"   ", false},
      {"text <!DOCTYPE html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isFullDocument(c.html), c.full) << c.html;
}

TEST(Documents, SheetsAroundAFragment) {
  Html fragment;
  // The angle brackets in the text show that it is escaped once: the sheets below must contain
  // &lt;Kasongo&gt;, neither raw nor escaped a second time.
  fragment.element("p", {{"class", "student"}}, "Élève <Kasongo>");
  const struct {
    Html document;
    // Only the two ends of each document are compared, so the style rules between them can change
    // without touching this table.
    const char* head;
    const char* body;
  } cases[] = {
      {a4Document(fragment),
       "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Impression</title>",
       "<body><p class=\"student\">Élève &lt;Kasongo&gt;</p></body></html>"},
      {thermalSheetDocument(fragment),
       "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Aperçu "
       "thermique</title>",
       "<body><div class=\"thermal-print-sheet\"><p class=\"student\">Élève "
       "&lt;Kasongo&gt;</p></div></body></html>"},
      {resultA4Document(fragment),
       "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Résultat de "
       "proclamation</title>",
       "<body><p class=\"student\">Élève &lt;Kasongo&gt;</p></body></html>"},
  };
  for (const auto& c : cases) {
    const std::string& text = c.document.str();
    EXPECT_TRUE(text.starts_with(c.head)) << text;
    EXPECT_TRUE(text.ends_with(c.body)) << text;
    // A finished sheet must count as full, or printHtml would wrap it a second time.
    EXPECT_TRUE(isFullDocument(text));
  }
  // The thermal sheet and the A4 result hide the print buttons; both sheets fix their paper.
  for (const Html* doc : {&cases[1].document, &cases[2].document})
    EXPECT_NE(doc->str().find(".print-button,.print-btn,.print-actions{display:none!important}"),
              std::string::npos);
  EXPECT_NE(cases[1].document.str().find("width:219px"), std::string::npos);
  EXPECT_NE(cases[2].document.str().find("@page{size:A4 portrait;margin:4mm}"), std::string::npos);

  // Server markup keeps its tags; escaping it like ordinary text would print the tags themselves.
  const std::string coupons =
      thermalSheetDocument(ServerMarkup{"<div class=\"bulk-coupon\">A</div>"});
  EXPECT_TRUE(coupons.ends_with(
      "<div class=\"thermal-print-sheet\"><div class=\"bulk-coupon\">A</div></div></body></html>"));
}

TEST(Documents, PrintHtmlWrapsOnlyFragments) {
  // Full documents and empty input pass through byte for byte, including the leading spaces of the
  // first case. Only the fragment gets the A4 head and body.
  const struct {
    const char* html;
    Paper paper;
    bool wrapped;
    const char* paperName;
  } cases[] = {
      {"  <!doctype html><title>Parcours</title>", Paper::A4, false, "A4"},
      {"<html lang=\"fr\"><body>Cas</body></html>", Paper::A4Landscape, false, "A4-landscape"},
      {"<div>Liste</div>", Paper::A4, true, "A4"},
      {"", Paper::Receipt72mm, false, "72mm"},  // nothing to print stays empty
  };
  for (const auto& c : cases) {
    const auto effect = printHtml(c.html, c.paper).value;
    // Copied out of the JSON string so that it can be compared and searched as a std::string.
    const std::string html(effect.at("html").as_string());
    EXPECT_EQ(effect.at("type").as_string(), "print");
    EXPECT_EQ(effect.at("paper").as_string(), c.paperName);
    if (c.wrapped) {
      EXPECT_TRUE(html.starts_with("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"));
      // The fragment must sit directly between the body tags, with nothing added around it.
      EXPECT_TRUE(html.ends_with(std::string("<body>") + c.html + "</body></html>")) << html;
    } else {
      EXPECT_EQ(html, c.html);
    }
  }
  web::Html result;
  result.element("div", {{"class", "a4-result"}}, "R");
  // These helpers build the sheet and choose its paper in one call, so the caller passes neither a
  // document nor a Paper.
  const struct {
    web::Effect effect;
    const char* paper;
    // Any text expected in the HTML, not just a title: the second case looks for the coupon
    // itself, to show it arrives unescaped.
    const char* title;
  } oneCall[] = {
      {printThermalSheet(result), "58mm", "<title>Aperçu thermique</title>"},
      {printThermalSheet(ServerMarkup{"<div class=\"bulk-coupon\">C</div>"}), "58mm",
       "<div class=\"bulk-coupon\">C</div>"},
      {printResultA4(result), "A4", "<title>Résultat de proclamation</title>"},
  };
  for (const auto& c : oneCall) {
    EXPECT_EQ(c.effect.value.at("paper").as_string(), c.paper);
    EXPECT_NE(std::string(c.effect.value.at("html").as_string()).find(c.title), std::string::npos);
  }
  // These strings are what the effect's paper member carries, so renaming one changes the output
  // of every print effect using that paper.
  const struct {
    Paper paper;
    const char* name;
  } papers[] = {{Paper::A4, "A4"},
                {Paper::A4Landscape, "A4-landscape"},
                {Paper::Receipt72mm, "72mm"},
                {Paper::Thermal58mm, "58mm"},
                {Paper::Card86x54mm, "card"}};
  for (const auto& p : papers) EXPECT_EQ(paperName(p.paper), p.name);
}

}  // namespace
}  // namespace orp::print
