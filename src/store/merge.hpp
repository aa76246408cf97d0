#pragma once
// Pure rules that bring a catalog and the device's own changes together: identity of records,
// the id remap after a push, and the merge of outbox rows. The sync engine lays the waiting rows
// over a download with them; the store lays the journal rows its saved document lacks over that
// document at start with the very same rules.
#include "core/result.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orp::store {

namespace json = boost::json;

// Ids at or above this value were given on the device (creation time in milliseconds).
inline constexpr double kLocalIdThreshold = 1e12;

// One waiting outbox row, reduced to what the merge reads.
struct WaitingChange {
  std::string entityType;  // eleve, paiement, ...
  std::string action;      // CREATE, UPDATE or DELETE
  std::string payload;     // JSON text as stored in the outbox
};

// A member read as a number (numeric text included); absent counts as 0, anything that is not
// a number is NaN, which never equals an id.
double numberOf(const json::value* v);
double numberOf(const json::object& record, std::string_view key);

// Same record: equal non-empty uuids, or equal ids greater than 0.
bool sameRecord(const json::object& a, const json::object& b);

// Created on the device and not yet confirmed: `local` is true or the id is a local id.
bool isLocalRecord(const json::object& record);

// The payload of an outbox row: the parsed object, or an empty object when it does not parse.
json::object parsePayload(std::string_view text);

// Local id -> server id, per remapped entity type.
struct IdMaps {
  std::map<double, double> students;  // eleve
  std::map<double, double> payments;  // paiement
  std::map<double, double> expenses;  // depense
  bool empty() const { return students.empty() && payments.empty() && expenses.empty(); }
  // Records local -> applied for eleve, paiement and depense; ignores 0, NaN, equal ids and
  // every other entity type.
  void add(std::string_view entityType, double localId, double appliedId);
};

// Reads `local_id` / `applied_id` of each accepted push item (absent counts as 0); items
// where either is 0 or both are equal, and other entity types, are left out.
IdMaps idMapsFromAccepted(const json::array& accepted);

// The lists an id remap rewrites: the ids of students, payments and expenses, and the `eleve_id`
// of payments and presences.
inline constexpr std::array<std::string_view, 4> kRemappedLists = {"students", "payments",
                                                                   "expenses", "presences"};
// Whether the remap changes this record of that list.
bool remapNeeded(std::string_view list, const json::object& record, const IdMaps& maps);
// Rewrites one record of that list; true when it changed.
bool remapRecord(std::string_view list, json::object& record, const IdMaps& maps);
// Rewrites every record of the remapped lists. Returns true when the catalog was changed.
bool applyIdRemap(json::object& catalog, const IdMaps& maps);

// The waiting changes with the ids of `maps`: an expense (which has no uuid) deleted while its
// creation was being pushed is found under its server id in the download that follows. The
// outbox rows themselves keep the device's ids, which the server maps for this device.
void remapWaitingChanges(std::vector<WaitingChange>& changes, const IdMaps& maps);

// The nine merged lists and the outbox entity type each one receives.
struct MergedList {
  std::string_view list;
  std::string_view entityType;
};
inline constexpr MergedList kMergedLists[] = {
    {"students", "eleve"},      {"payments", "paiement"}, {"expenses", "depense"},
    {"presences", "presence"},  {"fee_configs", "frais"}, {"stocks", "stock"},
    {"teachers", "enseignant"}, {"horaires", "horaire"},  {"staff_presences", "presence_personnel"},
};

// Merges one list: the downloaded records, then the current list's local-only records at the
// front, then every waiting change of that list in row order. A waiting change that matches a
// record keeps that record's `id`, so an update still waiting after its creation was accepted
// cannot turn the server id back into the local one; a payment or presence keeps its `eleve_id`
// the same way when the row names its student by a local id and the record by a server id.
json::array mergeList(json::array downloaded, const json::array& current,
                      std::span<const WaitingChange> changes, std::string_view entityType);

// The downloaded catalog with the nine lists merged; fails when the download lacks one of them.
Result<json::object> mergeCatalog(json::object downloaded, const json::object& current,
                                  std::span<const WaitingChange> changes);

}  // namespace orp::store
