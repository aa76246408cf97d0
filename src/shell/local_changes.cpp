/*
 * Turns outbox rows into French text for reading and export. A row's description is built in
 * stages: the user's permission is tested, the payload is parsed, the entity type picks the
 * members that name the record, and an id stands in when they give nothing. The CSV rows and the
 * spreadsheet take their cells from the same label functions, so both exports use the same
 * wording. The catalog and the session come from the caller and are only read.
 */
#include "shell/local_changes.hpp"

#include "catalog/records.hpp"
#include "core/currency.hpp"
#include "core/json_fields.hpp"
#include "format/money.hpp"
#include "session/identity.hpp"
#include "session/permissions.hpp"

#include <boost/json/parse.hpp>

namespace orp::shell {

namespace json = boost::json;

namespace {

constexpr std::string_view kSeparator = " — ";

// The separator appears only between two non-empty parts: "Cahiers" and "" give "Cahiers". Two
// empty parts give "", which lets describeChange fall back to an id.
std::string joined(std::string first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + std::string(kSeparator) + second;
}

std::string amountOf(const json::object& record) {
  // Without a readable amount the text stays empty, so that a missing `montant` is not shown as a
  // zero sum.
  if (!fields::number(record, "montant")) return {};
  const auto currency = fields::text(record, "devise");
  return format::formatMoney(fields::numberOr0(record, "montant"),
                             currency.empty() ? kDefaultCurrency : currency);
}

// The first of these members that holds some text.
std::string firstText(const json::object& record, std::initializer_list<std::string_view> keys) {
  // The order of `keys` is the priority: the first non-empty text wins.
  for (const auto key : keys)
    if (auto value = fields::text(record, key); !value.empty()) return value;
  return {};
}

std::string personName(const json::object& record) {
  // A teacher's record names its person with the members of a student's record, else `name`.
  auto name = catalog::Student(record).fullName();
  return name.empty() ? fields::text(record, "name") : name;
}

// The student a payment or an attendance names: its own copy of the name, else the catalog's
// student with that id, else the bare id.
std::string studentOf(const json::object& record, const json::object& catalog) {
  // An attendance names its student with the members of a payment's record.
  const catalog::Payment change(record);
  // The record's own copy of the name avoids the catalog search, which walks the students one by
  // one and would be repeated for each exported row.
  if (auto name = change.studentName(); !name.empty()) return name;
  const auto id = change.studentId();
  if (id.empty()) return {};
  for (const auto student : catalog::Catalog(catalog).students())
    if (student.id() == id)
      if (auto name = student.fullName(); !name.empty()) return name;
  return "élève n° " + id.text();
}

std::string describeRecord(std::string_view type, const json::object& record,
                           const json::object& catalog) {
  // Types without a branch of their own, such as "stock" and "horaire", end at the list of usual
  // naming members. An empty result is allowed here and handled by describeChange.
  if (type == "eleve") return catalog::Student(record).fullName();
  if (type == "paiement") return joined(amountOf(record), studentOf(record, catalog));
  if (type == "depense") return joined(catalog::Expense(record).reason(), amountOf(record));
  if (type == "frais") return joined(catalog::Fee(record).label(), amountOf(record));
  // The date is added only when the record has one, so a teacher's record without `date` shows the
  // name alone.
  if (type == "enseignant" || type == "presence_personnel")
    return joined(personName(record), fields::text(record, "date"));
  if (type == "presence") return joined(studentOf(record, catalog), fields::text(record, "date"));
  return firstText(record, {"intitule", "designation", "libelle", "nom", "name", "motif"});
}

}  // namespace

const std::vector<ChangeKind>& changeKinds() {
  // Built on the first call and shared afterwards; callers get a reference to the same list, in
  // this order.
  static const std::vector<ChangeKind> kinds{{"eleve", "Élève"},
                                             {"paiement", "Paiement"},
                                             {"depense", "Dépense"},
                                             {"frais", "Frais"},
                                             {"presence", "Présence"},
                                             {"stock", "Stock"},
                                             {"enseignant", "Enseignant"},
                                             {"horaire", "Horaire"},
                                             {"presence_personnel", "Présence du personnel"}};
  return kinds;
}

std::string kindLabel(std::string_view entityType) {
  for (const auto& kind : changeKinds())
    if (kind.entityType == entityType) return std::string(kind.label);
  // An unknown type shows its raw code, so the row stays identifiable.
  return std::string(entityType);
}

std::string actionLabel(std::string_view action) {
  if (action == "CREATE") return "Création";
  if (action == "UPDATE") return "Modification";
  if (action == "DELETE") return "Suppression";
  return std::string(action);
}

std::string stateLabel(std::string_view syncStatus) {
  if (syncStatus == "failed") return "Refusée";
  if (syncStatus == "synced") return "Envoyée";
  // Every status other than "failed" and "synced" reads as waiting, including one not known here;
  // unlike actionLabel, the raw code is not shown.
  return "En attente";
}

// A synced row counts one more try than its `retryCount`, for the sending that succeeded: a count
// of 2 gives 3 once synced, but stays 2 while the row is failed or waiting.
std::int64_t triesOf(const store::OutboxRow& row) {
  return row.retryCount + (row.syncStatus == "synced" ? 1 : 0);
}

namespace {

// Whether the user may read what a change of that kind holds (amounts, names).
bool mayRead(const session::SessionRecord* session, std::string_view entityType) {
  // Payments are also readable by those who may collect fees, even without "paiements.voir".
  if (entityType == "paiement")
    return session::hasAnyPermission(session, {"paiements.voir"}) ||
           session::mayCollectFees(session);
  if (entityType == "depense")
    return session::hasAnyPermission(session, {"depenses.voir", "depenses.gerer"});
  // A student's change, or a presence, names the student: for those who may see, enrol or edit
  // students.
  if (entityType == "eleve" || entityType == "presence")
    return session::hasAnyPermission(
        session, {"eleves.voir", "eleves.gerer", "eleves.creer", "eleves.modifier"});
  // An entity type without a test above is readable whatever the session, so a new type that needs
  // a permission must get its own test before this line.
  return true;
}

}  // namespace

std::string describeChange(const store::OutboxRow& row, const json::object& catalog,
                           const session::SessionRecord* session) {
  // Tested before the payload is parsed, so that a refused user gets only the dash, with no name,
  // amount or id in the description.
  if (!mayRead(session, row.entityType)) return "—";
  // With an error code, malformed text is reported through `ec` instead of an exception, so one
  // bad row does not stop a whole export. Valid JSON that is not an object is treated alike, and
  // the row's uuid tells which record it was.
  boost::system::error_code ec;
  const json::value payload = json::parse(row.payload, ec);
  if (ec || !payload.is_object())
    return std::string(kUnreadablePayload) + " (" + row.entityUuid + ")";
  auto what = describeRecord(row.entityType, payload.get_object(), catalog);
  if (!what.empty()) return what;
  // Nothing to name it by: the record's own id tells the office which one it is.
  const auto id = fields::text(payload.get_object(), "id");
  // A payload with id 12 and no naming member gives "n° 12"; without an id, the row's `entityUuid`
  // is used.
  return id.empty() ? row.entityUuid : "n° " + id;
}

std::vector<print::CsvRow> changesCsvRows(const std::vector<store::OutboxRow>& rows,
                                          const json::object& catalog,
                                          const session::SessionRecord* session) {
  std::vector<print::CsvRow> lines;
  // One more than the rows, for the heading line.
  lines.reserve(rows.size() + 1);
  lines.push_back({"Type", "Enregistrement", "Action", "Date", "État", "Message du serveur",
                   "Essais", "Identifiant"});
  // The cells follow the order of the headings above; a column added or moved there must be
  // changed here too, and in changesSheet if both exports are to stay alike.
  for (const auto& row : rows)
    lines.push_back({kindLabel(row.entityType), describeChange(row, catalog, session),
                     actionLabel(row.action), session::formatDateTime(row.createdAt),
                     stateLabel(row.syncStatus), row.lastError.value_or(""),
                     std::to_string(triesOf(row)), row.operationUuid});
  return lines;
}

print::XlsxSheet changesSheet(const std::vector<store::OutboxRow>& rows,
                              const boost::json::object& catalog,
                              const session::SessionRecord* session) {
  using print::XlsxCell;
  using print::XlsxKind;
  // Same columns as the CSV export, but the date and the number of tries are typed; the other
  // columns keep the default kind.
  print::XlsxSheet sheet{.name = "Modifications locales",
                         .columns = {{"Type"},
                                     {"Enregistrement"},
                                     {"Action"},
                                     {"Date", XlsxKind::DateTime},
                                     {"État"},
                                     {"Message du serveur"},
                                     {"Essais", XlsxKind::Number},
                                     {"Identifiant"}}};
  // `createdAt` is passed as stored, not through formatDateTime as in the CSV, because its column
  // is declared DateTime. The tries go in as a number rather than as text.
  for (const auto& row : rows)
    sheet.rows.push_back(
        {XlsxCell::text(kindLabel(row.entityType)),
         XlsxCell::text(describeChange(row, catalog, session)),
         XlsxCell::text(actionLabel(row.action)), XlsxCell::text(row.createdAt),
         XlsxCell::text(stateLabel(row.syncStatus)), XlsxCell::text(row.lastError.value_or("")),
         XlsxCell::number(static_cast<double>(triesOf(row))), XlsxCell::text(row.operationUuid)});
  return sheet;
}

}  // namespace orp::shell
