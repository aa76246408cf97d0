#include "students/school_path.hpp"

#include "core/json_fields.hpp"
#include "session/identity.hpp"
#include "store/catalog.hpp"
#include "students/student_list.hpp"

#include <algorithm>

namespace orp::students {

namespace {

std::string orDash(const json::object& e, std::string_view key) {
  auto text = fields::text(e, key);
  return text.empty() ? "-" : text;
}

}  // namespace

std::vector<PathRow> buildSchoolPath(const json::object& student, std::string_view yearName,
                                     std::string_view yearId) {
  std::vector<json::object> entries;
  if (const auto* p = student.if_contains("parcours"); p && p->is_array())
    for (const auto& e : p->as_array())
      if (e.is_object()) entries.push_back(e.as_object());
  if (entries.empty()) {
    json::object synthetic;
    synthetic["annee"] = yearName;
    if (!yearId.empty()) synthetic["annee_id"] = yearId;
    for (const auto* key : {"section", "classe", "option", "indice", "code"})
      if (const auto* v = student.if_contains(key)) synthetic[key] = *v;
    entries.push_back(std::move(synthetic));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return fields::numberOr0(a, "annee_id") < fields::numberOr0(b, "annee_id");
  });
  const json::value yearIdValue(yearId);
  const auto wantedYear = fields::number(&yearIdValue);
  std::vector<PathRow> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const json::object* next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    PathRow row;
    row.id = fields::text(e, "id");
    row.annee = fields::text(e, "annee");
    if (row.annee.empty()) row.annee = "Année scolaire";
    row.anneeId = fields::text(e, "annee_id");
    row.section = orDash(e, "section");
    row.classe = orDash(e, "classe");
    row.option = orDash(e, "option");
    row.indice = orDash(e, "indice");
    row.code = orDash(e, "code");
    if (!yearId.empty()) {
      const auto entryYear = fields::number(e, "annee_id");
      row.isCurrent =
          entryYear && wantedYear && *entryYear == *wantedYear && fields::nonEmpty(e, "annee_id");
    } else {
      row.isCurrent = fields::text(e, "annee") == yearName || next == nullptr;
    }
    const bool finished = fields::isTruthy(e, "is_finished");
    row.isFinished = finished && !row.isCurrent;
    row.hasFailed = next && fields::nonEmpty(e, "classe_id") &&
                    fields::sameText(e.if_contains("classe_id"), next->if_contains("classe_id")) &&
                    !finished && !fields::isTruthy(*next, "is_finished");
    row.percentageLabel = row.isCurrent ? "en cours..." : "Non disponible";
    rows.push_back(std::move(row));
  }
  return rows;
}

const PathRow* currentRow(const std::vector<PathRow>& rows) {
  for (const auto& row : rows)
    if (row.isCurrent) return &row;
  return rows.empty() ? nullptr : &rows.back();
}

std::string studentDisplayName(const json::object& student) {
  auto name = store::studentFullName(student);
  return name.empty() ? "Élève" : name;
}

std::string photoInitials(const json::object& student) {
  auto letters = session::initials(studentDisplayName(student));
  return letters.empty() ? "EL" : letters;
}

std::string guardianFullName(const json::object& student) {
  std::string out;
  for (const auto* key : {"tuteur_nom", "tuteur_postnom", "tuteur_prenom"}) {
    const auto part = fields::text(student, key);
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace orp::students
