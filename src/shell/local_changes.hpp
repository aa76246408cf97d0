#pragma once
// How a change waiting in the outbox reads for the school's staff: its kind, what it is about,
// its action and its state in French, and the CSV the office receives.
#include "print/csv.hpp"
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "store/outbox.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orp::shell {

// Shown in place of what a change is about when its stored payload is not a JSON object.
inline constexpr std::string_view kUnreadablePayload = "Données illisibles";

struct ChangeKind {
  std::string_view entityType;  // eleve, paiement, ...
  std::string_view label;       // Élève, Paiement, ...
};
// Every kind the outbox holds, in the order the filter offers them.
const std::vector<ChangeKind>& changeKinds();

// "Élève", "Paiement", …; an unknown type is shown as it is.
std::string kindLabel(std::string_view entityType);
// "Création", "Modification", "Suppression"; an unknown action is shown as it is.
std::string actionLabel(std::string_view action);
// "En attente", "Refusée", "Envoyée".
std::string stateLabel(std::string_view syncStatus);

// Times the change reached the server: each refusal, and the acceptance of a sent one.
std::int64_t triesOf(const store::OutboxRow& row);

// What the change is about: the student's full name, a payment's amount and its student, an
// expense's reason and amount, … A payload that does not parse gives "Données illisibles" and
// the record's UUID. `catalog` names a payment's student when the payment itself does not.
// The outbox is the device's, shared by everyone who signs in on it: a payment or an expense is
// described ("—" otherwise) only to a `session` whose user may see payments or expenses.
std::string describeChange(const store::OutboxRow& row, const boost::json::object& catalog,
                           const session::SessionRecord* session);

// The rows as the CSV lines of the school's office export: a header line, then one line per row.
std::vector<print::CsvRow> changesCsvRows(const std::vector<store::OutboxRow>& rows,
                                          const boost::json::object& catalog,
                                          const session::SessionRecord* session);
// The same rows as a spreadsheet: the date as a date cell, the tries as a number.
print::XlsxSheet changesSheet(const std::vector<store::OutboxRow>& rows,
                              const boost::json::object& catalog,
                              const session::SessionRecord* session);

}  // namespace orp::shell
