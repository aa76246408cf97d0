/*
 * Writes a labelled drop-down whose selected option is the one equal to the field's value; when
 * none matches, no option is marked and the browser shows the first.
 */
#include "results/choice_fields.hpp"

namespace orp::results {

void writeSelect(web::Html& h, const SelectField& field) {
  h.open("label", {{"class", "orp-field results-field"}});
  h.element("span", field.label);
  h.open("select", {{"id", field.id},
                    {"name", field.name},
                    {"disabled", field.disabled},
                    {"data-change", field.action}});
  for (const auto& choice : field.choices)
    h.element("option", {{"value", choice.value}, {"selected", choice.value == field.value}},
              choice.label);
  h.close("select");
  h.close("label");
}

}  // namespace orp::results
