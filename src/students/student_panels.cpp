/*
 * Draws the labelled rows, the photo block and the French labels that student screens share. The
 * writers append to the caller's Html in call order, while the label functions only return text,
 * with a fixed wording for most missing values.
 */
#include "students/student_panels.hpp"

#include "format/dates.hpp"
#include "students/photo.hpp"
#include "students/school_path.hpp"

namespace orp::students {

using web::Html;

std::string orDash(std::string text) {
  return text.empty() ? "-" : text;
}

void writeInfoRow(Html& h, std::string_view label, std::string_view value, std::string_view id,
                  bool wide) {
  h.open("div", {{"class", wide ? "orp-info-row wide" : "orp-info-row"}});
  h.element("span", label);
  h.element("strong", {{"id", std::string(id)}}, value);
  h.close("div");
}

void writeStudentIdentity(Html& h, const boost::json::object& s, std::string_view idPrefix) {
  const auto name = studentDisplayName(s);
  const std::string prefix(idPrefix);
  h.open("div", {{"class", "orp-dossier-photo"}});
  // Just one of the two elements is written, so a page holds either the `-photo` id or the
  // `-initials` id for a given prefix.
  if (const auto url = photoAddress(s))
    h.empty("img", {{"src", *url}, {"alt", name}, {"id", prefix + "-photo"}});
  else
    h.element("span", {{"id", prefix + "-initials"}}, photoInitials(s));
  h.close("div");
  h.element("strong", {{"class", "orp-dossier-name"}}, name);
  h.element("span", {{"class", "orp-muted"}}, sexLabel(catalog::Student(s)));
}

std::string etatLabel(const catalog::Student& student) {
  auto etat = student.etat();
  return etat.empty() ? "Etat inconnu" : etat;
}

std::string_view sexLabel(const catalog::Student& student) {
  return student.sexe() == "F" ? "Féminin" : "Masculin";
}

std::string birthLine(const catalog::Student& student) {
  // Only the place gets the dash here; a missing date shows as formatShortDate renders it.
  return format::formatShortDate(student.birthDay()) + " à " + orDash(student.birthPlace());
}

}  // namespace orp::students
