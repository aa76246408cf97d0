/*
 * Pins the exact markup the HTML writer produces, by comparing whole strings. Text and attribute
 * values are escaped on writing, right-to-left text gets its own isolating element, and addresses
 * pass through Url before they become attribute values. The last tests cover attributes that may
 * be left out and foreign documents embedded in a frame.
 */
#include "web/html.hpp"

#include <gtest/gtest.h>

namespace orp::web {
namespace {

TEST(HtmlWriter, HostileTextComesOutInert) {
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"' onmouseover='x", "&#39; onmouseover=&#39;x"},
      {"Élève & « Frère »", "Élève &amp; « Frère »"},
  };
  // One expected string serves both places because quotes are escaped in element text too, not
  // just in attributes. Each case needs new writers, since str() returns all that was written so
  // far.
  for (const auto& c : cases) {
    Html text;
    text.element("p", c.input);
    EXPECT_EQ(text.str(), std::string("<p>") + c.text + "</p>") << c.input;
    Html attribute;
    attribute.empty("input", {{"value", c.input}});
    EXPECT_EQ(attribute.str(), std::string("<input value=\"") + c.text + "\">") << c.input;
  }
}

TEST(HtmlWriter, RightToLeftTextIsIsolated) {
  // Right-to-left letters and invisible direction controls both cause the wrapping, even when the
  // visible letters are Latin. Malformed UTF-8 passes through byte for byte, unwrapped. Textarea
  // and option stay unwrapped: a textarea would show the inner tag as literal text.
  const struct {
    const char* tag;
    const char* input;
    const char* written;
  } cases[] = {
      {"p", "Kasongo Élodie", "<p>Kasongo Élodie</p>"},
      {"p", "\u202Egnp.exe", "<p><bdi>\u202Egnp.exe</bdi></p>"},
      {"p", "\u2067x\u2069", "<p><bdi>\u2067x\u2069</bdi></p>"},
      {"p", "\u200Fa", "<p><bdi>\u200Fa</bdi></p>"},
      {"p", "بني <b>", "<p><bdi>بني &lt;b&gt;</bdi></p>"},
      {"p", "שלום", "<p><bdi>שלום</bdi></p>"},
      {"p", "\xFE\xFF\xE2\x80", "<p>\xFE\xFF\xE2\x80</p>"},
      {"textarea", "\u202Eabc", "<textarea>\u202Eabc</textarea>"},
      {"option", "שלום", "<option>שלום</option>"},
  };
  for (const auto& c : cases) {
    Html h;
    // Compared through string_view because == on two char pointers would compare addresses, not
    // characters.
    if (std::string_view(c.tag) == "p")
      h.element("p", c.input);
    else if (std::string_view(c.tag) == "textarea")
      h.element("textarea", c.input);
    else
      h.element("option", c.input);
    EXPECT_EQ(h.str(), c.written) << c.input;
  }
}

TEST(HtmlWriter, UrlBuilderAcceptsOnlySafeSchemes) {
  // The scheme is matched without regard to case, and data addresses depend on their media type:
  // image/png passes, text/html does not. A line break is refused even after an accepted scheme.
  const struct {
    const char* address;
    bool accepted;
  } cases[] = {
      {"https://ecole.example/bulletin?id=3", true},
      {"HTTP://ecole.example", true},
      {"data:image/png;base64,AAAA", true},
      {"blob:orp://app/1234", true},
      {"javascript:alert(1)", false},
      {"  javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"vbscript:msgbox", false},
      {"https://x.example/\nSet-Cookie", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Url::external(c.address).has_value(), c.accepted) << c.address;
}

TEST(HtmlWriter, RoutesAreFragmentsWithEncodedSegments) {
  EXPECT_EQ(Url::route("/eleves/12/dossier").text(), "#/eleves/12/dossier");
  // Slashes keep separating segments, while a quote and angle brackets are percent-encoded.
  EXPECT_EQ(Url::route("/eleves/\"><x").text(), "#/eleves/%22%3E%3Cx");
  EXPECT_EQ(Url::file("/photos/eleves/12", "3f2a").text(), "orp://app/photos/eleves/12?v=3f2a");
  // The second argument becomes the v parameter; its ampersand turns into %26, so it can't begin
  // another parameter.
  EXPECT_EQ(Url::file("/photos/eleves/1\"2", "a&b").text(),
            "orp://app/photos/eleves/1%222?v=a%26b");
  Html link;
  link.element("a", {{"href", Url::route("/home")}, {"class", "orp-link"}}, "Accueil");
  EXPECT_EQ(link.str(), "<a href=\"#/home\" class=\"orp-link\">Accueil</a>");
}

TEST(HtmlWriter, FlagsAreWrittenOnlyWhenPresent) {
  Html h;
  // A true flag is written as a bare name, a false one leaves no trace.
  h.empty("input", {{"type", "checkbox"}, {"checked", true}, {"disabled", false}});
  EXPECT_EQ(h.str(), "<input type=\"checkbox\" checked>");
}

TEST(HtmlWriter, OptionalValuesAreWrittenOnlyWhenSetAndEscaped) {
  Html h;
  // Unset and empty differ: a false condition drops data-change entirely, while a true one with
  // empty text still writes data-arg-key with an empty value.
  h.empty("input", {{"id", "a"},
                    {"data-change", web::valueIf(false, "x")},
                    {"data-arg-key", web::valueIf(true, "")},
                    {"title", web::valueIf(true, "\"<b>\"")}});
  EXPECT_EQ(h.str(), "<input id=\"a\" data-arg-key=\"\" title=\"&quot;&lt;b&gt;&quot;\">");
}

TEST(HtmlWriter, ForeignDocumentsOnlyInSandboxedFrames) {
  Html h;
  // The writer's empty sandbox comes first, so a caller's own sandbox value is never the one used.
  h.sandboxedFrame({{"title", "Reçu"}, {"sandbox", "allow-scripts"}},
                   R"doc(<p onclick="x()">"a" & 'b'</p></iframe><script>)doc");
  // HTML parsers keep the first of two attributes with the same name, so allow-scripts has no
  // effect. Escaped quotes keep the whole document inside srcdoc, where its closing iframe tag
  // can't end the frame.
  EXPECT_EQ(h.str(),
            "<iframe sandbox=\"\" title=\"Reçu\" sandbox=\"allow-scripts\" srcdoc=\"&lt;p "
            "onclick=&quot;x()&quot;&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/p&gt;&lt;/iframe&gt;"
            "&lt;script&gt;\"></iframe>");
}

}  // namespace
}  // namespace orp::web
