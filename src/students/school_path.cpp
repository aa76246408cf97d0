/*
 * Turns a student's stored path entries into display rows sorted by year id, making up one entry
 * when there are none, so the result is never empty. Marking works on neighbours: a row is judged
 * repeated by looking at the one after it, so the sort must come before the marking loop. The
 * session overload only looks up the selected year and passes it on, and the name helpers supply
 * fallbacks for display.
 */
#include "students/school_path.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "session/identity.hpp"
#include "shell/session_fields.hpp"
#include "students/student_panels.hpp"

#include <algorithm>

namespace orp::students {

namespace {

// A year id as a number (ids may be stored as numbers or as numeric text).
std::optional<double> numberOf(const catalog::Id& id) {
  const json::value text(id.text());
  return fields::number(&text);
}

}  // namespace

std::vector<PathRow> buildSchoolPath(const json::object& student, std::string_view yearName,
                                     std::string_view yearId) {
  struct Entry {
    catalog::PathEntry entry;
    std::optional<double> year;
  };
  std::vector<Entry> entries;
  for (const auto entry : catalog::Student(student).path())
    entries.push_back({entry, numberOf(entry.yearId())});
  // A student without a path is shown in the selected year with the class it holds.
  json::object synthetic;
  if (entries.empty()) {
    synthetic["annee"] = yearName;
    if (!yearId.empty()) synthetic["annee_id"] = yearId;
    for (const auto* key : {"section", "classe", "option", "indice", "code"})
      if (const auto* v = student.if_contains(key)) synthetic[key] = *v;
    const catalog::PathEntry entry(synthetic);
    entries.push_back({entry, numberOf(entry.yearId())});
  }
  // Entries whose year id is not a number count as 0 and so come before those with positive ids;
  // the stable sort keeps the stored order among equals.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.year.value_or(0) < b.year.value_or(0);
  });
  const json::value yearIdValue(yearId);
  const auto wantedYear = fields::number(&yearIdValue);
  std::vector<PathRow> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [e, entryYear] = entries[i];
    const auto* next = i + 1 < entries.size() ? &entries[i + 1].entry : nullptr;
    PathRow row;
    row.id = e.id().text();
    row.annee = e.year();
    if (row.annee.empty()) row.annee = "Année scolaire";
    row.anneeId = e.yearId().text();
    row.section = orDash(e.section());
    row.classe = orDash(e.className());
    row.option = orDash(e.option());
    row.indice = orDash(e.indice());
    row.code = orDash(e.code());
    // With a year id given, the match is numeric, so a stored 7 and a stored "7" agree. Without
    // one, the year name decides, and the last row is current as well, whatever its name.
    if (!yearId.empty())
      row.isCurrent = entryYear && wantedYear && *entryYear == *wantedYear && !row.anneeId.empty();
    else
      row.isCurrent = e.year() == yearName || next == nullptr;
    const bool finished = e.isFinished();
    row.isFinished = finished && !row.isCurrent;
    const auto classId = e.classId();
    // An unfinished entry followed by another unfinished one in the same class was repeated: if
    // years 3 and 4 are the last two and both in class 12, year 3 is marked and year 4, having no
    // follower, is not. The raw finished flag is used because row.isFinished is already cleared on
    // a current row.
    row.hasFailed =
        next && !classId.empty() && classId == next->classId() && !finished && !next->isFinished();
    row.percentageLabel = row.isCurrent ? "en cours..." : "Non disponible";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<PathRow> buildSchoolPath(const json::object& student,
                                     const session::SessionRecord* session) {
  return buildSchoolPath(student, shell::yearLabel(session),
                         shell::sessionText(session, "year", "id"));
}

const PathRow* currentRow(const std::vector<PathRow>& rows) {
  for (const auto& row : rows)
    if (row.isCurrent) return &row;
  return rows.empty() ? nullptr : &rows.back();
}

std::string studentDisplayName(const json::object& student) {
  auto name = catalog::Student(student).fullName();
  return name.empty() ? "Élève" : name;
}

std::string photoInitials(const json::object& student) {
  auto letters = session::initials(studentDisplayName(student));
  return letters.empty() ? "EL" : letters;
}

std::string guardianFullName(const json::object& student) {
  const catalog::Student s(student);
  std::string out;
  for (const auto& part : {s.guardianNom(), s.guardianPostnom(), s.guardianPrenom()}) {
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace orp::students
