#include "widgets/form_controls.hpp"

#include <gtest/gtest.h>

namespace orp::widgets {
namespace {

std::string selectMarkup(const ControlOptions& options) {
  web::Html h;
  writeSelect(h, "f-classe", "classe", "Classe", {{"", "Toutes"}, {"21", "5e <A>"}}, "21", options);
  return h.str();
}

TEST(FormControls, OneSelectWritesBothLayouts) {
  // Forms: a label tied by `for`, the styled control, the key the form reads the value by.
  EXPECT_EQ(selectMarkup({.changeAction = "form-field", .argKey = "classe_id"}),
            R"(<div class="orp-field"><label class="orp-field-label" for="f-classe">Classe</label>)"
            R"(<select id="f-classe" name="classe" class="orp-select" data-change="form-field")"
            R"( data-arg-key="classe_id" data-options="cba6248f58c99643">)"
            R"(<option value="">Toutes</option>)"
            R"(<option value="21" selected>5e &lt;A&gt;</option></select></div>)");
  // Filter bars: caption and control in one label, the bar's own class, no key.
  EXPECT_EQ(selectMarkup({.disabled = true,
                          .changeAction = "bar-classe",
                          .layout = FieldLayout::Wrapped,
                          .fieldClass = "results-field"}),
            R"(<label class="orp-field results-field"><span>Classe</span>)"
            R"(<select id="f-classe" name="classe" disabled data-change="bar-classe")"
            R"( data-options="cba6248f58c99643">)"
            R"(<option value="">Toutes</option><option value="21" selected>5e &lt;A&gt;</option>)"
            R"(</select></label>)");
}

// The stamp follows the choices, never the chosen one: the page compares options again only
// when it changes.
TEST(FormControls, ASelectIsStampedWithItsChoices) {
  const auto stampOf = [](const Choices& choices, std::string_view value) {
    web::Html h;
    writeSelect(h, "f", "f", "F", choices, value, {});
    const auto& text = h.str();
    const auto at = text.find("data-options=\"") + 14;
    return text.substr(at, text.find('"', at) - at);
  };
  const Choices base{{"1", "Kabeya"}, {"2", "Kalonji"}};
  const auto stamp = stampOf(base, "1");
  EXPECT_EQ(stamp.size(), 16u);
  EXPECT_EQ(stampOf(base, "2"), stamp);
  const Choices others[] = {
      {{"1", "Kabeya"}, {"2", "Kalonji Jr"}},
      {{"1", "Kabeya"}, {"3", "Kalonji"}},
      {{"2", "Kalonji"}, {"1", "Kabeya"}},
      {{"1", "Kabeya"}},
      {{"1", "Kabeya2"}, {"", "Kalonji"}},  // the same characters, cut elsewhere
  };
  for (const auto& choices : others) EXPECT_NE(stampOf(choices, "1"), stamp);
}

}  // namespace
}  // namespace orp::widgets
