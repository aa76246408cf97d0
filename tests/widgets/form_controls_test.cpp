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
            R"( data-arg-key="classe_id"><option value="">Toutes</option>)"
            R"(<option value="21" selected>5e &lt;A&gt;</option></select></div>)");
  // Filter bars: caption and control in one label, the bar's own class, no key.
  EXPECT_EQ(selectMarkup({.disabled = true,
                          .changeAction = "bar-classe",
                          .layout = FieldLayout::Wrapped,
                          .fieldClass = "results-field"}),
            R"(<label class="orp-field results-field"><span>Classe</span>)"
            R"(<select id="f-classe" name="classe" disabled data-change="bar-classe">)"
            R"(<option value="">Toutes</option><option value="21" selected>5e &lt;A&gt;</option>)"
            R"(</select></label>)");
}

}  // namespace
}  // namespace orp::widgets
