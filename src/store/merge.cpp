#include "store/merge.hpp"

#include <boost/json/serialize.hpp>

#include "core/json_fields.hpp"

#include <boost/json/parse.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orp::store {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string_view uuidOf(const json::object& record) {
  const auto* v = record.if_contains("uuid");
  if (!v || !v->is_string()) return {};
  return v->get_string();
}

double positiveId(const json::object& record) {
  const double id = numberOf(record, "id");
  return id > 0 ? id : kNaN;  // NaN never equals anything, so it never matches
}

// The rewrites an id remap makes: list, member, whose map, whether the record stops being local.
struct RemapRule {
  std::string_view list;
  std::string_view key;
  std::map<double, double> IdMaps::*map;
  // True where a rule rewrites the record's own id, since that id comes from an accepted item. A
  // new `eleve_id` concerns the student alone, so the payment holding it stays local.
  bool clearLocal;
};
constexpr RemapRule kRemapRules[] = {
    {"students", "id", &IdMaps::students, true},
    {"payments", "id", &IdMaps::payments, true},
    {"payments", "eleve_id", &IdMaps::students, false},
    {"expenses", "id", &IdMaps::expenses, true},
    {"presences", "eleve_id", &IdMaps::students, false},
};

// The uuids and ids that the local records and the waiting changes of one list carry. A
// downloaded record that shows none of them can never be matched, so it stays where it is.
struct Probes {
  std::unordered_set<std::string> uuids;
  std::unordered_set<double> ids;

  void add(const json::object& record) {
    if (const auto uuid = uuidOf(record); !uuid.empty()) uuids.emplace(uuid);
    if (const double id = positiveId(record); !std::isnan(id)) ids.insert(id);
  }
  // Makes the same two tests as ListBuilder::find and must not be stricter: a record turned away
  // here is not indexed, so a later change would miss it and add a second copy.
  bool mayMatch(const json::object& record) const {
    if (const auto uuid = uuidOf(record); !uuid.empty() && uuids.contains(std::string(uuid)))
      return true;
    const double id = positiveId(record);
    return !std::isnan(id) && ids.contains(id);
  }
};

// The list being merged, ordered by key: downloaded records keep their position 0, 1, 2 ...;
// records put at the front get -1, -2 .... Only the records that may be matched are held here
// (with uuid and id indexes, so each match is a lookup); the tens of thousands of others stay
// untouched in the downloaded list.
class ListBuilder {
 public:
  ListBuilder(json::array downloaded, const Probes& probes) : downloaded_(std::move(downloaded)) {
    if (probes.uuids.empty() && probes.ids.empty()) return;
    for (std::size_t i = 0; i < downloaded_.size(); ++i) {
      auto& v = downloaded_[i];
      if (!v.is_object() || !probes.mayMatch(v.get_object())) continue;
      // The move below leaves the downloaded slot hollow; held_ marks it so that take() looks for
      // that place in records_ instead.
      held_.insert(static_cast<long long>(i));
      put(static_cast<long long>(i), std::move(v.get_object()));
    }
  }

  // Among the records that match by uuid or by id the lowest key wins, the one nearest the front:
  // a uuid match at 7 and an id match at 3 give 3. Sets emptied by unindex are passed over.
  std::optional<long long> find(const json::object& probe) const {
    std::optional<long long> first;
    const auto consider = [&first](const std::set<long long>& keys) {
      if (!keys.empty() && (!first || *keys.begin() < *first)) first = *keys.begin();
    };
    if (const auto uuid = uuidOf(probe); !uuid.empty())
      if (const auto it = byUuid_.find(std::string(uuid)); it != byUuid_.end())
        consider(it->second);
    if (const double id = positiveId(probe); !std::isnan(id))
      if (const auto it = byId_.find(id); it != byId_.end()) consider(it->second);
    return first;
  }

  const json::object& at(long long key) const { return records_.at(key); }

  // Each push goes ahead of the one before. Pushing A then B over downloaded X and Y gives them
  // the keys -1, -2, 0 and 1, so the order is B, A, X, Y.
  void pushFront(json::object record) { put(--front_, std::move(record)); }

  // The key stays in held_, which is how take() knows to leave a removed downloaded record out.
  // Unindexing comes first because it reads the uuid and id from the stored record.
  void remove(long long key) {
    unindex(key, records_.at(key));
    records_.erase(key);
  }

  void replace(long long key, json::object record) {
    // The old record is unindexed under its own uuid and id, which the new one may not share; the
    // new one is indexed before the move empties it.
    unindex(key, records_.at(key));
    index(key, record);
    records_[key] = std::move(record);
  }

  json::array take() {
    // Both must be empty: when every held record was removed, records_ is empty too, yet the list
    // has to be rebuilt without them.
    if (records_.empty() && held_.empty()) return std::move(downloaded_);
    json::array out(downloaded_.storage());  // same memory: the records move, never copied
    out.reserve(downloaded_.size() + static_cast<std::size_t>(-front_));
    for (auto it = records_.begin(); it != records_.end() && it->first < 0; ++it)
      out.emplace_back(std::move(it->second));
    for (std::size_t i = 0; i < downloaded_.size(); ++i) {
      const auto key = static_cast<long long>(i);
      if (!held_.contains(key)) {
        out.emplace_back(std::move(downloaded_[i]));
      } else if (const auto it = records_.find(key); it != records_.end()) {
        out.emplace_back(std::move(it->second));
      }
    }
    return out;
  }

 private:
  void put(long long key, json::object record) {
    index(key, record);
    records_.emplace(key, std::move(record));
  }

  void index(long long key, const json::object& record) {
    if (const auto uuid = uuidOf(record); !uuid.empty()) byUuid_[std::string(uuid)].insert(key);
    if (const double id = positiveId(record); !std::isnan(id)) byId_[id].insert(key);
  }

  void unindex(long long key, const json::object& record) {
    if (const auto uuid = uuidOf(record); !uuid.empty()) {
      const auto it = byUuid_.find(std::string(uuid));
      if (it != byUuid_.end()) it->second.erase(key);
    }
    if (const double id = positiveId(record); !std::isnan(id)) {
      const auto it = byId_.find(id);
      if (it != byId_.end()) it->second.erase(key);
    }
  }

  json::array downloaded_;
  std::unordered_set<long long> held_;  // downloaded positions moved into records_
  std::map<long long, json::object> records_;
  std::unordered_map<std::string, std::set<long long>> byUuid_;
  std::unordered_map<double, std::set<long long>> byId_;
  long long front_ = 0;
};

json::object withoutServerMembers(json::object payload) {
  // stable_erase keeps the remaining members in their order, where a plain erase would move the
  // last one into the gap.
  for (const auto key : {"year_id", "ecole_id", "_applied_id"}) payload.stable_erase(key);
  return payload;
}

// Whether a change of that entity type names its student by `eleve_id`.
bool refersToStudent(std::string_view entityType) {
  return entityType == "paiement" || entityType == "presence";
}

// A waiting row keeps the device's ids (the server maps them for this device), while the record
// it matches may already name the student by the server id a push gave it: that id stays, or
// the record would name a student that no longer exists under the local id. Payments and
// presences are only ever created, never moved to another student, so a local id in the row
// facing a server id in the record is always the same student before and after its remap.
bool keepsStudentId(const json::object& record, const json::object& payload) {
  const double recorded = numberOf(record, "eleve_id");
  return numberOf(payload, "eleve_id") >= kLocalIdThreshold && recorded > 0 &&
         recorded < kLocalIdThreshold;
}

void applyChange(ListBuilder& list, std::string_view entityType, std::string_view action,
                 json::object payload) {
  const auto found = list.find(payload);
  if (action == "DELETE") {
    if (found) list.remove(*found);
    return;
  }
  if (!found) {
    payload["local"] = true;
    list.pushFront(std::move(payload));
    return;
  }
  json::object record = list.at(*found);
  const json::value* keptId = record.if_contains("id");
  const std::optional<json::value> id = keptId ? std::optional<json::value>(*keptId) : std::nullopt;
  if (refersToStudent(entityType) && keepsStudentId(record, payload)) payload.erase("eleve_id");
  for (const auto& member : payload) record[member.key()] = member.value();
  record["local"] = true;
  if (id) record["id"] = *id;
  list.replace(*found, std::move(record));
}

}  // namespace

double numberOf(const json::value* v) {
  if (!v) return 0;
  return fields::number(v).value_or(kNaN);
}

double numberOf(const json::object& record, std::string_view key) {
  return numberOf(record.if_contains(key));
}

bool sameRecord(const json::object& a, const json::object& b) {
  const auto ua = uuidOf(a);
  const auto ub = uuidOf(b);
  if (!ua.empty() && !ub.empty() && ua == ub) return true;
  const double ia = numberOf(a, "id");
  const double ib = numberOf(b, "id");
  return ia > 0 && ib > 0 && ia == ib;
}

// Either sign is enough, so `local: false` with id 1700000000000 still counts as local. A remap to
// 57 that also clears `local` makes both tests fail.
bool isLocalRecord(const json::object& record) {
  const auto* local = record.if_contains("local");
  if (local && local->is_bool() && local->get_bool()) return true;
  return numberOf(record, "id") >= kLocalIdThreshold;
}

json::object parsePayload(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  // Text that parses to something other than an object, such as `[1]`, gives an empty object as
  // well.
  if (ec || !v.is_object()) return {};
  return std::move(v.get_object());
}

void IdMaps::add(std::string_view entityType, double localId, double appliedId) {
  if (std::isnan(localId) || std::isnan(appliedId) || localId == 0 || appliedId == 0 ||
      localId == appliedId)
    return;
  if (entityType == "eleve")
    students[localId] = appliedId;
  else if (entityType == "paiement")
    payments[localId] = appliedId;
  else if (entityType == "depense")
    expenses[localId] = appliedId;
}

IdMaps idMapsFromAccepted(const json::array& accepted) {
  IdMaps maps;
  for (const auto& item : accepted) {
    if (!item.is_object()) continue;
    const auto& o = item.get_object();
    const auto* type = o.if_contains("entity_type");
    if (!type || !type->is_string()) continue;
    maps.add(type->get_string(), numberOf(o, "local_id"), numberOf(o, "applied_id"));
  }
  return maps;
}

bool remapNeeded(std::string_view list, const json::object& record, const IdMaps& maps) {
  for (const auto& rule : kRemapRules)
    if (rule.list == list && (maps.*rule.map).contains(numberOf(record, rule.key))) return true;
  return false;
}

// One member of a record through one map; true when it took a new id.
bool remapMember(json::object& record, std::string_view key, const std::map<double, double>& map) {
  // An absent member reads as 0, which add() keeps out of the maps, so the record is left alone.
  const auto it = map.find(numberOf(record, key));
  if (it == map.end()) return false;
  record[key] = fields::numberValue(it->second);
  return true;
}

bool remapRecord(std::string_view list, json::object& record, const IdMaps& maps) {
  bool changed = false;
  // Goes through every rule of the list, so one payment can take a new `id` and a new `eleve_id`
  // in the same pass.
  for (const auto& rule : kRemapRules) {
    if (rule.list != list || !remapMember(record, rule.key, maps.*rule.map)) continue;
    if (rule.clearLocal) record["local"] = false;
    changed = true;
  }
  return changed;
}

bool applyIdRemap(json::object& catalog, const IdMaps& maps) {
  if (maps.empty()) return false;
  bool changed = false;
  // A rule in kRemapRules takes effect here only when its list is in kRemappedLists too.
  for (const auto list : kRemappedLists) {
    auto* records = catalog.if_contains(list);
    if (!records || !records->is_array()) continue;
    for (auto& r : records->get_array())
      if (r.is_object() && remapRecord(list, r.get_object(), maps)) changed = true;
  }
  return changed;
}

void remapWaitingChanges(std::vector<WaitingChange>& changes, const IdMaps& maps) {
  if (maps.empty()) return;
  for (auto& change : changes) {
    const std::map<double, double>* ids = change.entityType == "eleve"      ? &maps.students
                                          : change.entityType == "paiement" ? &maps.payments
                                          : change.entityType == "depense"  ? &maps.expenses
                                                                            : nullptr;
    const bool namesStudent = refersToStudent(change.entityType);
    if (!ids && !namesStudent) continue;
    json::object payload = parsePayload(change.payload);
    if (payload.empty()) continue;
    // The change stays as local as it was written.
    if (ids) remapMember(payload, "id", *ids);
    if (namesStudent) remapMember(payload, "eleve_id", maps.students);
    change.payload = json::serialize(payload);
  }
}

json::array mergeList(json::array downloaded, const json::array& current,
                      std::span<const WaitingChange> changes, std::string_view entityType) {
  std::vector<const json::object*> localOnly;
  std::vector<std::pair<std::string_view, json::object>> payloads;
  Probes probes, waiting;
  for (const auto& v : current) {
    if (!v.is_object() || !isLocalRecord(v.get_object())) continue;
    localOnly.push_back(&v.get_object());
    probes.add(v.get_object());
  }
  for (const auto& change : changes) {
    if (change.entityType != entityType) continue;
    payloads.emplace_back(change.action, withoutServerMembers(parsePayload(change.payload)));
    probes.add(payloads.back().second);
    waiting.add(payloads.back().second);
  }

  ListBuilder list(std::move(downloaded), probes);
  for (const auto* record : localOnly) {
    if (list.find(*record)) continue;
    // A record with the server's id whose changes were all accepted, and which the server no
    // longer holds, was deleted there (from another computer): kept, it came back for good and
    // every payment made for it was refused.
    const bool confirmed =
        numberOf(*record, "id") < kLocalIdThreshold && !waiting.mayMatch(*record);
    if (!confirmed) list.pushFront(*record);
  }
  for (auto& [action, payload] : payloads)
    applyChange(list, entityType, action, std::move(payload));
  return list.take();
}

Result<json::object> mergeCatalog(json::object downloaded, const json::object& current,
                                  std::span<const WaitingChange> changes) {
  static const json::array kNone;
  // One missing list fails the whole merge, and `current` is only read, so it is unchanged either
  // way. Members of the download outside these lists pass through as they came.
  for (const auto& [name, type] : kMergedLists) {
    auto* list = downloaded.if_contains(name);
    if (!list || !list->is_array())
      return makeError("Données téléchargées incomplètes : la liste « " + std::string(name) +
                       " » manque.");
    const auto* mine = current.if_contains(name);
    const json::array& local = mine && mine->is_array() ? mine->get_array() : kNone;
    *list = mergeList(std::move(list->get_array()), local, changes, type);
  }
  return downloaded;
}

}  // namespace orp::store
