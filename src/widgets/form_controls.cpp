#include "widgets/form_controls.hpp"

#include <cstdint>
#include <cstdio>

namespace orp::widgets {

using web::Html;

namespace {

// The star is the only effect of required: no attribute on the control enforces it.
void writeLabel(Html& h, std::string_view forId, std::string_view label, bool required) {
  h.open("label", {{"class", "orp-field-label"}, {"for", std::string(forId)}});
  h.text(label);
  if (required) h.element("span", {{"class", "orp-required"}}, "*");
  h.close("label");
}

// The hint's id comes from the control's: "city" gives "city-hint".
void writeHint(Html& h, std::string_view id, std::string_view hint) {
  if (hint.empty()) return;
  h.element("small", {{"class", "orp-field-hint"}, {"id", std::string(id) + "-hint"}}, hint);
}

std::string fieldClass(const ControlOptions& o) {
  return o.fieldClass.empty() ? std::string("orp-field") : "orp-field " + std::string(o.fieldClass);
}

// A fingerprint of the choices (values and labels, not which one is chosen): the page compares
// the options of a select again only when it changed, which saves it thousands of comparisons at
// each render of a form offering every guardian of a large school.
std::string optionsStamp(const Choices& choices) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const auto add = [&hash](std::string_view text) {
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xffu) * 1099511628211ull;  // ends each text: no two lists write alike
  };
  for (const auto& [value, label] : choices) {
    add(value);
    add(label);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void openSelect(Html& h, std::string_view id, std::string_view name, const ControlOptions& o,
                const std::string& stamp) {
  // A filter bar (wrapped) styles its controls itself and posts each by its name (no key).
  const bool wrapped = o.layout == FieldLayout::Wrapped;
  const bool posts = !o.changeAction.empty();
  h.open("select", {{"id", std::string(id)},
                    {"name", std::string(name)},
                    {"class", web::valueIf(!wrapped, "orp-select")},
                    {"disabled", o.disabled},
                    {"data-change", web::valueIf(posts, o.changeAction)},
                    {"data-arg-key", web::valueIf(posts && !wrapped, o.argKey)},
                    {"data-options", stamp}});
}

}  // namespace

void writeSelect(Html& h, std::string_view id, std::string_view name, std::string_view label,
                 const Choices& choices, std::string_view value, const ControlOptions& o) {
  const bool wrapped = o.layout == FieldLayout::Wrapped;
  if (wrapped) {
    h.open("label", {{"class", fieldClass(o)}});
    h.element("span", label);
  } else {
    h.open("div", {{"class", fieldClass(o)}});
    writeLabel(h, id, label, o.required);
  }
  openSelect(h, id, name, o, optionsStamp(choices));
  for (const auto& [v, text] : choices)
    h.element("option", {{"value", v}, {"selected", v == value}}, text);
  h.close("select");
  writeHint(h, id, o.hint);
  if (wrapped)
    h.close("label");
  else
    h.close("div");
}

void writeTextInput(Html& h, std::string_view id, std::string_view name, std::string_view label,
                    std::string_view value, std::string_view placeholder, const ControlOptions& o,
                    std::string_view type) {
  h.open("div", {{"class", fieldClass(o)}});
  writeLabel(h, id, label, o.required);
  const bool posts = !o.changeAction.empty();
  h.empty("input", {{"type", std::string(type)},
                    {"id", std::string(id)},
                    {"name", std::string(name)},
                    {"value", std::string(value)},
                    {"placeholder", std::string(placeholder)},
                    {"autocomplete", "off"},
                    {"disabled", o.disabled},
                    {"data-change", web::valueIf(posts, o.changeAction)},
                    {"data-arg-key", web::valueIf(posts, o.argKey)}});
  writeHint(h, id, o.hint);
  h.close("div");
}

}  // namespace orp::widgets
