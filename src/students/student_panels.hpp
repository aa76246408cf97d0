#pragma once
// Pieces the student screens draw alike: a labelled value row, the placeholder for an empty value,
// the student's photo (or initials) with the name and sex, and the choices of a catalog list.
#include "catalog/records.hpp"
#include "web/html.hpp"
#include "widgets/form_controls.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace orp::students {

// "-" for an empty value.
std::string orDash(std::string text);

void writeInfoRow(web::Html& h, std::string_view label, std::string_view value, std::string_view id,
                  bool wide = false);

// The photo (or the initials when there is none or its address is refused), the display name and
// the sex; the element ids are `{idPrefix}-photo` / `{idPrefix}-initials`.
void writeStudentIdentity(web::Html& h, const boost::json::object& student,
                          std::string_view idPrefix);

// The student's state (`etat`), "Etat inconnu" when it has none.
std::string etatLabel(const catalog::Student& student);

// "Féminin" for `sexe` "F", else "Masculin".
std::string_view sexLabel(const catalog::Student& student);

// The birth date and place: "{date} à {place}", a dash for a missing place.
std::string birthLine(const catalog::Student& student);

// A select's choices: the first ones given, then each record of the list (sections, classes,
// options, states, indices) as its id and name.
template <class Records>
widgets::Choices recordChoices(const Records& records, widgets::Choices first) {
  for (const auto& r : records) first.emplace_back(r.id().text(), r.name());
  return first;
}

}  // namespace orp::students
