#pragma once
// A student's school path, year by year, and the small display helpers the dossier and the
// school path screen share.
#include "session/identity.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orp::students {

namespace json = boost::json;

struct PathRow {
  std::string id;                                     // the entry's id as text; may be empty
  std::string annee;                                  // "Année scolaire" when the entry has none
  std::string anneeId;                                // may be empty
  std::string section, classe, option, indice, code;  // "-" when empty
  bool isCurrent = false;
  bool isFinished = false;
  bool hasFailed = false;
  std::string percentageLabel;
};

// The student's entries ordered by year id (a synthetic one for the selected year when the
// student has none), with the current, finished and repeated-class marks.
std::vector<PathRow> buildSchoolPath(const json::object& student, std::string_view yearName,
                                     std::string_view yearId);
// The same for the session's selected year.
std::vector<PathRow> buildSchoolPath(const json::object& student,
                                     const session::SessionRecord* session);
// The first current row, else the last; nullptr for an empty path.
const PathRow* currentRow(const std::vector<PathRow>& rows);

// The full name, or "Élève".
std::string studentDisplayName(const json::object& student);
// The display name's initials, or "EL".
std::string photoInitials(const json::object& student);
// The guardian's non-empty names joined by single spaces.
std::string guardianFullName(const json::object& student);

}  // namespace orp::students
