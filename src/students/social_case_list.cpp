/*
 * Turns the catalog's active social-case assignments into rows, narrows them by the user's filters
 * and writes the result as CSV lines or a printable A4 page. socialCaseRows does the joining and
 * prepares a folded search text; filterSocialCaseRows then picks rows by pointer, and both exports
 * take that picked list. Nothing is copied from the student, assignment or rule records beyond a
 * few labels, so the catalog must outlive the rows, and the rows must outlive any filtered list.
 * Constraint labels are made only at export, from the fee titles passed in.
 */
#include "students/social_case_list.hpp"

#include "catalog/records.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/numbers.hpp"
#include "print/documents.hpp"
#include "store/catalog.hpp"
#include "students/student_list.hpp"

#include <set>

namespace orp::students {

using web::Html;

// Gives a pointer into this object, so a caller can read or overwrite the filter behind a key. An
// unknown key gives nullptr, which has to be tested before use.
std::string* SocialCaseFilters::byKey(std::string_view key) {
  if (key == "search") return &search;
  if (key == "sectionId") return &sectionId;
  if (key == "classeId") return &classeId;
  if (key == "optionId") return &optionId;
  if (key == "indiceId") return &indiceId;
  if (key == "casSocialId") return &casSocialId;
  if (key == "personnelUserId") return &personnelUserId;
  return nullptr;
}

// Brings text to one comparable form: lower case, no French accents, no blanks at the ends. Both
// sides of a search must pass through it, otherwise "élève" would not meet "eleve".
std::string foldText(std::string_view text) {
  // The accented letters of French, in UTF-8, with their base letter.
  static const std::pair<std::string_view, char> kAccents[] = {
      {"à", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"á", 'a'}, {"ã", 'a'}, {"ç", 'c'}, {"é", 'e'},
      {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'}, {"î", 'i'}, {"ï", 'i'}, {"í", 'i'}, {"ì", 'i'},
      {"ô", 'o'}, {"ö", 'o'}, {"ó", 'o'}, {"ò", 'o'}, {"õ", 'o'}, {"ù", 'u'}, {"û", 'u'},
      {"ü", 'u'}, {"ú", 'u'}, {"ÿ", 'y'}, {"ñ", 'n'}};
  // Lowering comes first because the accent table lists small letters only.
  const auto lower = lowerCase(text);
  std::string out;
  std::string_view rest = lower;
  while (!rest.empty()) {
    bool replaced = false;
    for (const auto& [accent, base] : kAccents)
      if (rest.starts_with(accent)) {
        out += base;
        rest.remove_prefix(accent.size());
        replaced = true;
        // The prefix has just been removed, so going on through the table would test the next
        // letter and could fold two in one pass.
        break;
      }
    if (replaced) continue;
    // A combining mark (U+0300 to U+036F) left by decomposed text is dropped.
    if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xCC) {
      rest.remove_prefix(2);
      continue;
    }
    // The combining marks span two lead bytes: 0xCC covers U+0300 to U+033F, and 0xCD up to 0xAF
    // covers U+0340 to U+036F. Beyond that, 0xCD starts Greek letters, which must stay. For
    // example "e" followed by the bytes CC 81 folds to a plain "e".
    if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xCD &&
        static_cast<unsigned char>(rest[1]) <= 0xAF) {
      rest.remove_prefix(2);
      continue;
    }
    // Any other byte is copied unchanged, so a character outside the table, such as "œ", passes
    // through whole, one byte per turn.
    out += rest.front();
    rest.remove_prefix(1);
  }
  return std::string(text::trim(out));
}

namespace {

// Skips empty parts together with their separator: "A", "" and "B" joined by " · " give "A · B",
// with no doubled dot.
std::string joinNonEmpty(std::initializer_list<std::string> parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

// Gives one row per active assignment, in catalog order, so a student with two active cases
// appears twice. The rows point into the catalog's own records and become invalid if those are
// moved or destroyed.
std::vector<SocialCaseRow> socialCaseRows(const json::object& catalog) {
  const catalog::Catalog c(catalog);
  std::vector<SocialCaseRow> rows;
  // Built once before the loop and used for every assignment's student lookup.
  const catalog::RecordsById<catalog::Student> students(c.students());
  // An ended assignment is not listed; one of a withdrawn type still is (the fee rules, which
  // only reduce by an active type, are activeSocialCase's).
  for (const auto a : c.socialCaseAssignments()) {
    if (!a.isActive()) continue;
    const auto student = students.find(a.studentId());
    const auto type = c.socialCaseTypes().find(a.typeId());
    // The student and the type are dereferenced below, so an assignment lacking either gives no
    // row. The user may be missing, and each use of it is guarded.
    if (!student || !type) continue;
    const auto userId = a.personnelUserId();
    const auto user = c.users().find(userId);
    SocialCaseRow row;
    row.assignment = &a.record();
    row.student = &student->record();
    row.socialCaseName = type->name();
    if (row.socialCaseName.empty()) row.socialCaseName = "Non défini";
    row.parcoursLabel = joinNonEmpty(
        {student->section(), student->className(), student->indice(), student->option()}, " · ");
    auto personnel = a.personnel();
    // The name written on the assignment wins; the user's account name only fills a gap.
    if (personnel.empty() && user) personnel = user->name();
    // Folding serves here as a blank test: a name that folds to nothing is stored as empty, so the
    // exports show a dash. The original spelling is kept otherwise.
    row.personnelName = foldText(personnel).empty() ? std::string() : personnel;
    if (!row.personnelName.empty()) {
      const auto first = row.personnelName.find_first_not_of(' ');
      // The blank test above guarantees a character other than a space, so neither search fails.
      // With "  Ada ", first is 2 and the last position is 4, which keeps 3 characters.
      row.personnelName =
          row.personnelName.substr(first, row.personnelName.find_last_not_of(' ') - first + 1);
    }
    row.personnelFonction = user ? user->fonction() : "";
    row.notes = a.notes();
    for (const auto rule : type->constraints()) row.rules.push_back(&rule.record());
    // The fields are joined by spaces and folded once here, so each search is a plain substring
    // test. The student's code and the rule labels are not part of it and cannot be found this
    // way.
    row.searchHaystack =
        foldText(student->fullName() + " " + row.parcoursLabel + " " + row.socialCaseName + " " +
                 row.personnelName + " " + row.personnelFonction + " " + row.notes);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A row must pass every filter that is set; the order of the rows is kept. The result points into
// the given vector, which must not be resized or destroyed while the list is used.
std::vector<const SocialCaseRow*> filterSocialCaseRows(const std::vector<SocialCaseRow>& rows,
                                                       const SocialCaseFilters& f) {
  const auto needle = foldText(f.search);
  std::vector<const SocialCaseRow*> out;
  for (const auto& row : rows) {
    const catalog::Student s(*row.student);
    const catalog::SocialCaseAssignment a(*row.assignment);
    // An empty filter lets everything through; a set one is compared with the id's text form.
    const auto differs = [](const std::string& filter, const catalog::Id& value) {
      return !filter.empty() && filter != value.text();
    };
    if (differs(f.sectionId, s.sectionId()) || differs(f.classeId, s.classId()) ||
        differs(f.optionId, s.optionId()) || differs(f.indiceId, s.indiceId()) ||
        differs(f.casSocialId, a.typeId()))
      continue;
    const auto userId = a.personnelUserId();
    // "none" is a special choice meaning no staff user id, so it is handled before the ordinary id
    // comparison. It looks at the id alone: a row with a typed name but no user still matches.
    if (f.personnelUserId == "none" && !userId.empty()) continue;
    if (f.personnelUserId != "none" && differs(f.personnelUserId, userId)) continue;
    if (!needle.empty() && row.searchHaystack.find(needle) == std::string::npos) continue;
    out.push_back(&row);
  }
  return out;
}

// Counts the filters the user has set. A fixed section is left out because the user did not choose
// it: a search and a class under a fixed section count as 2, not 3.
int activeSocialCaseFilters(const SocialCaseFilters& f, bool sectionFixed) {
  int n = 0;
  for (const auto* v :
       {&f.search, &f.classeId, &f.optionId, &f.indiceId, &f.casSocialId, &f.personnelUserId})
    if (!v->empty()) ++n;
  if (!sectionFixed && !f.sectionId.empty()) ++n;
  return n;
}

std::vector<std::string> ruleLabels(const SocialCaseRow& row, const FeeTitles& titles) {
  std::vector<std::string> out;
  for (const auto* rule : row.rules) out.push_back(constraintLabel(*rule, titles));
  return out;
}

namespace {

// Unlike joinNonEmpty, this keeps empty parts, and the fallback word appears only when there are
// no parts at all.
std::string joined(const std::vector<std::string>& parts, std::string_view sep,
                   std::string_view none) {
  if (parts.empty()) return std::string(none);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(sep)) + p;
  return out;
}

std::string orDash(const std::string& text) {
  return text.empty() ? "—" : text;
}

}  // namespace

// Each line must list its values in the order of the ten headings, since nothing else ties a value
// to its column. An empty option stays an empty cell, while missing staff details and notes become
// dashes.
std::vector<print::CsvRow> socialCasesCsvRows(const std::vector<const SocialCaseRow*>& rows,
                                              const FeeTitles& titles) {
  std::vector<print::CsvRow> out;
  out.push_back({"Élève", "Code", "Section", "Classe", "Option", "Cas social", "Personnel",
                 "Fonction", "Contraintes", "Observation"});
  for (const auto* r : rows) {
    const catalog::Student s(*r->student);
    out.push_back({s.fullName(), s.code(), s.section(), s.className(), s.option(),
                   r->socialCaseName, orDash(r->personnelName), orDash(r->personnelFonction),
                   joined(ruleLabels(*r, titles), " | ", "Aucune"), orDash(r->notes)});
  }
  return out;
}

// The day is the UTC one, so shortly after local midnight in a zone ahead of UTC the name still
// carries the previous date.
std::string socialCasesCsvName(std::int64_t nowMs) {
  return "cas-sociaux-" + format::isoDateUtc(nowMs) + ".csv";
}

namespace {

// The style travels inside the document, and its class names must match those written by
// socialCasesDocument. Exact colour adjustment keeps the dark band and shaded headings on paper,
// and table rows are kept from splitting across pages.
constexpr web::Literal kListStyle = R"(<style>
@page{size:A4 landscape;margin:9mm 8mm 10mm 8mm}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{font-family:Arial,"DejaVu Sans",sans-serif;font-size:11px;color:#111827;margin:0}
.band{background:#0f3557;color:#fff;font-size:10px;font-weight:700;text-transform:uppercase;padding:5px 8px}
.head{display:grid;grid-template-columns:90px 1fr 90px;align-items:center;margin:8px 0}
.head img{width:72px;height:72px;object-fit:contain}
.head .mid{text-align:center}
.country{color:#4b5563;font-size:10px;text-transform:uppercase}
.ministry{font-size:10px}
.school{font-size:18px;font-weight:700;text-transform:uppercase;color:#0f3557}
.title{display:inline-block;border:2px solid #f58232;padding:3px 12px;font-size:14px;font-weight:700;margin-top:4px}
.strip{margin:6px 0}
.tiles{display:flex;gap:8px;margin:8px 0}
.tile{flex:1;border:1px solid #cbd5e1;padding:6px 8px}
.tile span{display:block;font-size:9px;text-transform:uppercase;color:#4b5563}
.tile strong{font-size:14px}
table{width:100%;border-collapse:collapse}
th,td{border:1px solid #cbd5e1;padding:4px 5px;text-align:left;vertical-align:top;overflow-wrap:anywhere}
th{font-size:9px;font-weight:700;text-transform:uppercase;background:#eaf6fc}
td.n,th.n{width:28px;text-align:center}
tr{page-break-inside:avoid}
.foot{text-align:center;color:#4b5563;font-size:10px;margin-top:8px}
</style>)";

}  // namespace

Html socialCasesDocument(const std::vector<const SocialCaseRow*>& rows, const FeeTitles& titles,
                         const SocialCasesPrint& info) {
  // The fallbacks are settled once, so the heading, tiles and footer agree.
  const auto school = info.school.empty() ? std::string("Établissement") : info.school;
  const auto year = info.year.empty() ? std::string("Année en cours") : info.year;
  Html h;
  h.raw(
       "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\">"
       "<title>Liste des cas sociaux</title>")
      .raw(kListStyle)
      .raw("</head><body>");
  h.element("div", {{"class", "band"}},
            "Document administratif scolaire — Liste officielle des cas sociaux");
  h.open("div", {{"class", "head"}});
  h.open("div", {});
  // The print view cannot load the application's own files: the built-in logo goes in whole.
  h.empty("img", {{"src", print::printableLogo(info.logoUrl)}, {"alt", "Logo"}});
  h.close("div");
  h.open("div", {{"class", "mid"}});
  h.element("div", {{"class", "country"}}, "République Démocratique du Congo");
  h.element("div", {{"class", "ministry"}},
            "Ministère de l'Enseignement Primaire, Secondaire et Professionnel");
  h.element("div", {{"class", "school"}}, school);
  h.element("div", {{"class", "title"}}, "Liste des cas sociaux");
  h.close("div");
  // This empty block fills the third grid column, as wide as the logo's, which keeps the titles
  // centred on the page.
  h.element("div", {}, "");
  h.close("div");
  h.open("div", {{"class", "strip"}});
  h.element("strong", "Date de génération :");
  h.text(" " + info.generatedAt + "\u00a0|\u00a0");
  h.element("strong", "Document :");
  h.text(" Cas sociaux — " + year);
  h.close("div");
  h.open("div", {{"class", "tiles"}});
  // The first pair spells out its type so that the bare braces after it can convert to it; without
  // it the loop would not compile. The count is of the rows passed in, after any filtering, and
  // not of distinct students.
  for (const auto& [label, value] :
       {std::pair<std::string, std::string>{"Dossiers actifs",
                                            format::formatNumber(double(rows.size()), 0)},
        {"Année scolaire", year},
        {"Établissement", school}}) {
    h.open("div", {{"class", "tile"}});
    h.element("span", label);
    h.element("strong", value);
    h.close("div");
  }
  h.close("div");
  h.open("table", {});
  h.open("thead", {});
  h.open("tr", {});
  h.element("th", {{"class", "n"}}, "#");
  for (const auto* t :
       {"Élève", "Parcours", "Cas social", "Personnel", "Contraintes", "Observation"})
    h.element("th", t);
  h.close("tr");
  h.close("thead");
  h.open("tbody", {});
  int n = 0;
  for (const auto* r : rows) {
    h.open("tr", {});
    // Numbering starts at 1 and follows the order of the list received.
    h.element("td", {{"class", "n"}}, std::to_string(++n));
    h.open("td", {});
    h.element("strong", catalog::Student(*r->student).fullName());
    h.close("td");
    h.element("td", orDash(r->parcoursLabel));
    // No dash is needed here, because socialCaseRows already replaced an empty name.
    h.element("td", r->socialCaseName);
    h.element("td", orDash(r->personnelName));
    h.element("td", joined(ruleLabels(*r, titles), " ; ", "Aucune"));
    h.element("td", orDash(r->notes));
    h.close("tr");
  }
  h.close("tbody");
  h.close("table");
  h.element("div", {{"class", "foot"}},
            "Document généré par ORP Tamuri — " + school + " — " + info.generatedAt);
  h.raw("</body></html>");
  return h;
}

}  // namespace orp::students
