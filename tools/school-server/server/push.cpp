/*
 * Applies a batch of queued client changes to one school's records in a single transaction and
 * reports an accepted or a failed item per operation. applyPush turns each array item into an
 * Operation, replays the stored answer when that operation UUID was applied before, and checks
 * type, action and year before calling Applier. Applier checks the account's rights, turns
 * device-local ids into server ids, completes the payload from reference records and writes it.
 * Each applied operation has its own savepoint, so a rejected one is undone while its neighbours
 * stay. Batch order matters: creating a student records the id mapping that a later payment from
 * the same device needs.
 */
#include "push.hpp"

#include "catalog.hpp"
#include "school_model.hpp"

#include <algorithm>
#include <cstdio>

namespace orp::school {

namespace {

// What an accepted operation did. An appliedId of 0 stands for a deletion that found no record,
// and changed stays false when no record had to be written.
struct Applied {
  std::int64_t appliedId = 0;
  bool changed = false;
};

// One queued change. readOperation leaves kind and yearId at their defaults; applyPush fills both
// after validating them, and Applier relies on that.
struct Operation {
  std::string uuid;
  std::string entityType;
  std::string entityUuid;
  std::string action;
  json::object payload;
  EntityKind kind;
  std::int64_t yearId = 0;
};

// Pads to at least six digits and never cuts: 42 gives "000042", 1234567 stays "1234567".
std::string pad6(std::int64_t n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%06lld", static_cast<long long>(n));
  return buffer;
}

// One match is enough. A profile without a permissions array holds nothing, and entries that are
// not text are skipped.
bool holdsAny(const Account& account, std::initializer_list<std::string_view> keys) {
  const auto* permissions = account.profile.if_contains("permissions");
  if (permissions == nullptr || !permissions->is_array()) return false;
  for (const auto& held : permissions->as_array()) {
    if (!held.is_string()) continue;
    for (auto key : keys) {
      if (held.as_string() == key) return true;
    }
  }
  return false;
}

bool isAdmin(const Account& account) {
  return isTrue(account.profile.if_contains("is_full_admin")) ||
         isTrue(account.profile.if_contains("is_admin_ecole"));
}

// A missing or empty module list means every module is on; a school restricts itself only by
// listing at least one. With ["paiements"], "gestion_depenses" is off.
bool moduleEnabled(const json::object& school, std::string_view key) {
  const auto* modules = school.if_contains("modules");
  if (modules == nullptr || !modules->is_array() || modules->as_array().empty()) return true;
  for (const auto& m : modules->as_array()) {
    if (m.is_string() && m.as_string() == key) return true;
  }
  return false;
}

// The module checks come before the full-admin shortcut, so even a full admin gets a 403 for a
// module the school has switched off. After that, allowed starts false and a branch must grant the
// right.
Result<void> checkAllowed(const Account& account, const json::object& school, const Operation& op) {
  if (op.entityType == "paiement" && !moduleEnabled(school, "paiements")) {
    return makeError("Le module Paiements n’est pas activé pour cette école.", 403);
  }
  if (op.entityType == "depense" && !moduleEnabled(school, "gestion_depenses")) {
    return makeError("Le module Dépenses n’est pas activé pour cette école.", 403);
  }
  if (isTrue(account.profile.if_contains("is_full_admin"))) return {};
  bool allowed = false;
  if (op.entityType == "eleve") {
    if (op.action == "CREATE") allowed = holdsAny(account, {"eleves.creer", "eleves.gerer"});
    if (op.action == "UPDATE") allowed = holdsAny(account, {"eleves.modifier", "eleves.gerer"});
    if (op.action == "DELETE") allowed = holdsAny(account, {"eleves.supprimer", "eleves.gerer"});
  } else if (op.entityType == "paiement") {
    // Unlike students, payments and expenses are not split by action: the same keys cover create,
    // update and delete.
    allowed = holdsAny(account, {"paiements.creer", "paiements.gerer"});
  } else if (op.entityType == "depense") {
    allowed = isTrue(account.profile.if_contains("is_admin_ecole")) ||
              holdsAny(account, {"depenses.creer", "depenses.gerer"});
  } else {
    // Entity types without permission keys of their own are reserved for admins.
    allowed = isAdmin(account);
  }
  if (!allowed) return makeError("Action non autorisée pour votre compte.", 403);
  return {};
}

// Carries out validated operations for one account and school. It keeps references to the storage,
// request and school, so these must outlive it. One operation may write several rows and nothing
// here undoes them on error, so the caller must wrap each apply in a savepoint.
class Applier {
 public:
  Applier(Storage& storage, const PushRequest& request, const json::object& school,
          std::vector<Year> years)
      : storage_(storage), request_(request), school_(school), years_(std::move(years)) {}

  std::int64_t schoolId() const { return request_.account->schoolId; }

  Result<Applied> apply(Operation& op) {
    if (auto allowed = checkAllowed(*request_.account, school_, op); !allowed) {
      return allowed.error();
    }
    // These keys must not reach the stored record, where update would otherwise merge them in.
    // Since year_id is erased here, the caller has to read it before calling apply.
    for (const char* key : {"local", "year_id", "ecole_id", "_applied_id"}) {
      op.payload.erase(key);
    }
    if (op.action == "DELETE") return remove(op);
    if (op.action == "UPDATE") return update(op);
    return create(op);
  }

  // The returned view points into the years held by this object; an unknown id gives an empty one.
  std::string_view yearLabel(std::int64_t yearId) const {
    for (const auto& y : years_) {
      if (y.id == yearId) return y.annee;
    }
    return {};
  }

 private:
  // The server id a client id stands for: local ids through this device's map.
  std::optional<std::int64_t> serverId(std::string_view entityType, std::int64_t id) {
    // A local id means something only together with the device that issued it, hence the device
    // UUID in the lookup. An unmapped local id gives nullopt, just as zero or a negative id does.
    if (id >= kLocalIdThreshold) return storage_.mappedId(request_.deviceUuid, entityType, id);
    if (id > 0) return id;
    return std::nullopt;
  }

  // Tries the payload's id first, then the payload's uuid, then the operation's entity uuid. The
  // id goes through the device map, so a record can be changed by a device that still knows it
  // only by its local id.
  std::optional<StoredRecord> findTarget(const Operation& op) {
    if (auto id = serverId(op.entityType, intOf(op.payload.if_contains("id")))) {
      // A record of that id under another uuid is another record, never the one the change is
      // about: ids are not given twice, but records stored before that rule may share them.
      auto r = storage_.record(op.kind.list, *id, schoolId());
      const auto uuid = textOf(op.payload.if_contains("uuid"));
      const auto held = r ? textOf(r->payload.if_contains("uuid")) : std::string();
      // An empty uuid on either side counts as agreement. If the payload says id 7 with uuid "b"
      // but record 7 holds "a", the id is dropped and the search goes on for "b".
      if (r && (uuid.empty() || held.empty() || held == uuid)) return r;
    }
    if (auto r = storage_.recordByUuid(op.kind.list, textOf(op.payload.if_contains("uuid")),
                                       schoolId())) {
      return r;
    }
    return storage_.recordByUuid(op.kind.list, op.entityUuid, schoolId());
  }

  // Stores the pair only when the client's id differs from the server's. This is what lets
  // serverId resolve later references: once a student's local id maps to 57, a payment whose
  // eleve_id is that local id lands on student 57.
  void remember(const Operation& op, std::int64_t appliedId) {
    std::int64_t localId = intOf(op.payload.if_contains("id"));
    if (localId > 0 && localId != appliedId) {
      storage_.mapId(request_.deviceUuid, op.entityType, localId, appliedId);
    }
  }

  Result<Applied> create(Operation& op) {
    // A record the server already holds under the same uuid is not created twice, even when
    // the client queued it again under another operation.
    std::string uuid = textOf(op.payload.if_contains("uuid"));
    if (!uuid.empty()) {
      if (auto existing = storage_.recordByUuid(op.kind.list, uuid, schoolId())) {
        // The mapping is stored even though no record is written, because the device may have
        // queued the record again under another local id.
        remember(op, existing->id);
        return Applied{existing->id, false};
      }
    }
    // The id is taken before normalising because the student code and the receipt reference are
    // built from it.
    const std::int64_t id = storage_.nextId(op.kind.list);
    // The empty object tells normalise to start from the payload rather than from a merged record.
    auto record = normalise(op, json::object{}, id);
    if (!record) return record.error();
    // Kinds shared by all years are stored under year 0 instead of the operation's year.
    storage_.insertRecord(op.kind.list, id, schoolId(), op.kind.sharedByYears ? 0 : op.yearId,
                          *record);
    afterWrite(op, *record);
    remember(op, id);
    return Applied{id, true};
  }

  Result<Applied> update(Operation& op) {
    auto target = findTarget(op);
    if (!target) return makeError(notFound(op.entityType), 404);
    // Starts from the stored payload, so keys the client left out keep their values, while a key
    // sent as null overwrites. The merge is shallow: a nested object or array is replaced whole.
    // Validation then runs on the merged result, not only on the fields sent.
    json::object merged = target->payload;
    for (const auto& entry : op.payload) {
      if (entry.key() == "id") continue;
      merged[entry.key()] = entry.value();
    }
    auto record = normalise(op, std::move(merged), target->id);
    if (!record) return record.error();
    storage_.updateRecord(op.kind.list, target->id, *record);
    afterWrite(op, *record);
    remember(op, target->id);
    return Applied{target->id, true};
  }

  Result<Applied> remove(Operation& op) {
    auto target = findTarget(op);
    // Already gone: the wanted state holds, so the operation is done.
    if (!target) return Applied{0, false};
    storage_.deleteRecord(op.kind.list, target->id);
    // The student's active assignments of the operation's year are marked inactive rather than
    // deleted; nullopt means no type is spared.
    if (op.entityType == "eleve") endSocialCases(target->id, op.yearId, std::nullopt);
    return Applied{target->id, true};
  }

  static std::string notFound(std::string_view entityType) {
    if (entityType == "eleve") return "Élève introuvable sur le serveur.";
    if (entityType == "paiement") return "Paiement introuvable sur le serveur.";
    if (entityType == "depense") return "Dépense introuvable sur le serveur.";
    return "Enregistrement introuvable sur le serveur.";
  }

  // Turns a new or merged record into the form to be stored, or returns the message the client
  // will see. The server id is set first, as the student and payment steps read it back from the
  // record.
  Result<json::object> normalise(const Operation& op, json::object record, std::int64_t id) {
    if (record.empty()) record = op.payload;
    record["id"] = id;
    // Students and payments without a uuid take the operation's entity uuid; other types are left
    // without one.
    if (record.if_contains("uuid") == nullptr || textOf(record.if_contains("uuid")).empty()) {
      if (op.entityType == "eleve" || op.entityType == "paiement") record["uuid"] = op.entityUuid;
    }
    if (op.entityType == "eleve") return student(op, std::move(record));
    if (op.entityType == "paiement") return payment(std::move(record));
    if (op.entityType == "depense") return expense(std::move(record));
    if (op.entityType == "presence") return presence(std::move(record));
    if (op.entityType == "frais") return feeConfig(std::move(record));
    // Types without a branch above are stored as they came, apart from the id.
    return record;
  }

  // Reads the id as a server id, without the device map. Zero, unreadable text and ids not found
  // for this school all give nullopt.
  std::optional<json::object> lookup(std::string_view list, const json::value* idValue) {
    std::int64_t id = intOf(idValue);
    if (id <= 0) return std::nullopt;
    auto r = storage_.record(list, id, schoolId());
    if (!r) return std::nullopt;
    return std::move(r->payload);
  }

  Result<json::object> student(const Operation& op, json::object s) {
    for (const char* key : {"nom", "postnom"}) {
      if (textOf(s.if_contains(key)).empty()) {
        return makeError("Le nom et le postnom de l’élève sont obligatoires.", 422);
      }
    }
    std::string sexe = textOf(s.if_contains("sexe"));
    if (sexe != "M" && sexe != "F") return makeError("Le sexe de l’élève doit être M ou F.", 422);
    auto section = lookup("sections", s.if_contains("section_id"));
    if (!section) return makeError("Section inconnue pour cet élève.", 422);
    auto classe = lookup("classes", s.if_contains("classe_id"));
    // The class has to belong to the chosen section: section 2 with a class whose section_id is 3
    // is refused.
    if (!classe || intOf(classe->if_contains("section_id")) != intOf(section->if_contains("id"))) {
      return makeError("Classe inconnue dans la section choisie.", 422);
    }
    // Ids and names are both taken from the reference records, so a stale label sent by the client
    // is replaced.
    s["section_id"] = section->at("id");
    s["section"] = section->at("section");
    s["classe_id"] = classe->at("id");
    s["classe"] = classe->at("classe");
    // Absent, null or 0 clears the id and its name together; any other value must exist in the
    // list, or the whole operation fails.
    auto optional = [&](const char* idKey, const char* list, const char* nameKey,
                        const char* message) -> Result<void> {
      const auto* v = s.if_contains(idKey);
      if (v == nullptr || v->is_null() || intOf(v) == 0) {
        s[idKey] = nullptr;
        s[nameKey] = nullptr;
        return {};
      }
      auto r = lookup(list, v);
      if (!r) return makeError(message, 422);
      s[idKey] = r->at("id");
      s[nameKey] = r->at(nameKey);
      return {};
    };
    if (auto r = optional("option_id", "options", "option", "Option inconnue pour cet élève.");
        !r) {
      return r.error();
    }
    if (auto r = optional("indice_id", "indices", "indice", "Indice inconnu pour cet élève."); !r) {
      return r.error();
    }
    auto etat = lookup("etats", s.if_contains("etat_id"));
    if (!etat) {
      // Records without a known state are active, as the form's default says.
      const json::value active(1);
      etat = lookup("etats", &active);
    }
    // If state 1 is not found either, the state fields stay as they came and the student is still
    // accepted.
    if (etat) {
      s["etat_id"] = etat->at("id");
      s["etat"] = etat->at("etat");
    }
    if (intOf(s.if_contains("famille_id")) == 0) {
      // No family (absent, 0, empty or unreadable): the family fields say so consistently.
      s["famille_id"] = nullptr;
      s["famille"] = nullptr;
      s["famille_code"] = nullptr;
    } else {
      auto family = lookup("families", s.if_contains("famille_id"));
      if (!family) return makeError("Famille inconnue pour cet élève.", 422);
      s["famille_id"] = family->at("id");
      s["famille"] = family->at("nom_famille");
      s["famille_code"] = family->at("code");
    }
    std::string anciennete = textOf(s.if_contains("anciennete"));
    s["anciennete"] = anciennete == "ancien" ? "ancien" : "nouveau";
    // The explicit type wins. Otherwise a cas_id above 1 is read as the type itself, while 1 is
    // only the yes/no flag written below. So cas_id 3 without a type becomes type 3 with cas_id 1,
    // and cas_id 1 without a type becomes 0.
    std::int64_t caseType = intOf(s.if_contains("social_case_type_id"));
    if (caseType <= 0 && intOf(s.if_contains("cas_id")) > 1)
      caseType = intOf(s.if_contains("cas_id"));
    if (caseType > 0) {
      const json::value typeId(caseType);
      if (!lookup("social_cases", &typeId)) return makeError("Type de cas social inconnu.", 422);
      s["cas_id"] = 1;
      s["social_case_type_id"] = caseType;
    } else {
      s["cas_id"] = 0;
      s["social_case_type_id"] = nullptr;
    }
    // as_int64 accepts only a signed integer value, which holds because normalise has just stored
    // the id as one.
    const std::int64_t id = s.at("id").as_int64();
    std::string code = textOf(s.if_contains("code"));
    // An empty or "LOC-" code is replaced by one built from the server id, 42 giving "EL000042";
    // other codes are kept.
    if (code.empty() || code.rfind("LOC-", 0) == 0) code = "EL" + pad6(id);
    s["code"] = code;
    if (textOf(s.if_contains("created_at")).empty()) s["created_at"] = request_.now;
    // The year's path entry follows the record; other years are kept as the server has them.
    json::array parcours;
    // The path is rebuilt from the stored record, so a parcours sent by the client is ignored. The
    // entry of the operation's year is left out here and appended fresh below, which keeps the
    // update from adding a second one. With years 1 and 2 stored and a change for year 2, entry 1
    // is copied and entry 2 rewritten.
    if (auto previous = storage_.record("students", id, schoolId())) {
      if (const auto* p = previous->payload.if_contains("parcours"); p && p->is_array()) {
        for (const auto& e : p->as_array()) {
          if (e.is_object() && intOf(e.as_object().if_contains("annee_id")) != op.yearId) {
            parcours.push_back(e);
          }
        }
      }
    }
    json::object entry{{"annee", yearLabel(op.yearId)}, {"annee_id", op.yearId}};
    for (const char* key : {"section_id", "section", "classe_id", "classe", "option_id", "option",
                            "indice_id", "indice", "code"}) {
      entry[key] = s[key];
    }
    entry["is_finished"] = false;
    parcours.push_back(std::move(entry));
    // The fresh entry was appended last but may belong to an earlier year, so the order by year id
    // is restored. Entries that are not objects were dropped above, so as_object cannot throw
    // here.
    std::sort(parcours.begin(), parcours.end(), [](const json::value& a, const json::value& b) {
      return intOf(a.as_object().if_contains("annee_id")) <
             intOf(b.as_object().if_contains("annee_id"));
    });
    s["parcours"] = std::move(parcours);
    return s;
  }

  // Finds the currency and writes both its code and its id into r. A positive id decides alone:
  // devise_id 2 sent with another currency's code ends up with the code of currency 2. The code
  // counts only when the id is 0, and "FC" is assumed when neither is given.
  Result<json::value> currency(json::object& r) {
    std::int64_t deviseId = intOf(r.if_contains("devise_id"));
    std::string code = textOf(r.if_contains("devise"));
    if (code.empty() && deviseId == 0) code = "FC";
    for (const auto& d : storage_.records("devises", schoolId(), 0)) {
      if ((deviseId > 0 && d.id == deviseId) ||
          (deviseId == 0 && textOf(d.payload.if_contains("devise")) == code)) {
        r["devise"] = d.payload.at("devise");
        r["devise_id"] = d.id;
        return json::value(d.id);
      }
    }
    return makeError("Devise inconnue : " + (code.empty() ? std::to_string(deviseId) : code) + ".",
                     422);
  }

  Result<json::object> payment(json::object p) {
    // The student may still be known by a local id, for instance when created earlier in the same
    // batch.
    auto studentId = serverId("eleve", intOf(p.if_contains("eleve_id")));
    std::optional<StoredRecord> student;
    if (studentId) student = storage_.record("students", *studentId, schoolId());
    if (!student) {
      return makeError("Élève introuvable : le paiement ne peut pas être enregistré.", 422);
    }
    p["eleve_id"] = student->id;
    // A name sent by the client is kept; otherwise it is joined from the stored parts, skipping
    // empty ones so no double spaces appear.
    if (textOf(p.if_contains("eleve")).empty()) {
      const auto& s = student->payload;
      std::string name;
      for (const char* key : {"nom", "postnom", "prenom"}) {
        std::string part = textOf(s.if_contains(key));
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
      }
      p["eleve"] = name;
    }
    auto montant = numberOf(p.if_contains("montant"));
    if (!montant || *montant <= 0) {
      return makeError("Le montant du paiement doit être supérieur à zéro.", 422);
    }
    p["montant"] = amountValue(*montant);
    if (auto c = currency(p); !c) return c.error();
    // The fee configuration is optional, but one that is given must exist. Its fee id and label
    // only fill gaps, and the label check below comes after this step so that a label taken from
    // here satisfies it.
    if (const auto* cfg = p.if_contains("frais_ecole_id"); cfg && !cfg->is_null()) {
      auto config = lookup("fee_configs", cfg);
      if (!config) return makeError("Configuration de frais inconnue.", 422);
      p["frais_ecole_id"] = config->at("id");
      if (intOf(p.if_contains("frais_id")) == 0) p["frais_id"] = config->at("frais_id");
      if (textOf(p.if_contains("frais")).empty()) p["frais"] = config->at("intitule");
    }
    if (textOf(p.if_contains("frais")).empty()) {
      return makeError("Le type de frais du paiement est obligatoire.", 422);
    }
    const std::int64_t id = p.at("id").as_int64();
    // A reference already printed on a local receipt is kept; others get the server's.
    if (textOf(p.if_contains("reference")).empty()) p["reference"] = "REC-" + pad6(id);
    // Date, agent and mode are filled only when empty, so a payment taken offline keeps its own;
    // statut is always overwritten. The account's profile must hold a name, since at() throws
    // without one.
    if (textOf(p.if_contains("date")).empty()) p["date"] = request_.now;
    if (textOf(p.if_contains("agent")).empty()) p["agent"] = request_.account->profile.at("name");
    if (textOf(p.if_contains("mode")).empty()) p["mode"] = "especes";
    p["statut"] = "Payé";
    return p;
  }

  Result<json::object> expense(json::object e) {
    std::string motif = textOf(e.if_contains("motif"));
    // Blank text is handled without a special case: find_first_not_of returns npos and the first
    // erase empties the string, then npos + 1 wraps to 0 and the second erase has nothing to
    // remove.
    motif.erase(0, motif.find_first_not_of(" \t\n"));
    motif.erase(motif.find_last_not_of(" \t\n") + 1);
    if (motif.empty()) return makeError("Le motif de la dépense est obligatoire.", 422);
    e["motif"] = motif;
    auto montant = numberOf(e.if_contains("montant"));
    if (!montant || *montant <= 0) {
      return makeError("Le montant de la dépense doit être supérieur à zéro.", 422);
    }
    e["montant"] = amountValue(*montant);
    std::string type = textOf(e.if_contains("type"));
    if (type.empty()) type = "depense";
    if (type != "depense" && type != "avance_salaire") {
      return makeError("Type de dépense inconnu : " + type + ".", 422);
    }
    e["type"] = type;
    if (auto c = currency(e); !c) return c.error();
    // Takes the first ten characters, which in an ISO date-time are the date: "2025-03-03T14:05"
    // gives "2025-03-03". Payments store the full value of now.
    if (textOf(e.if_contains("date")).empty()) e["date"] = request_.now.substr(0, 10);
    if (textOf(e.if_contains("user")).empty()) e["user"] = request_.account->profile.at("name");
    return e;
  }

  Result<json::object> presence(json::object p) {
    auto studentId = serverId("eleve", intOf(p.if_contains("eleve_id")));
    if (!studentId || !storage_.record("students", *studentId, schoolId())) {
      return makeError("Élève introuvable : la présence ne peut pas être enregistrée.", 422);
    }
    // The local id is replaced by the server's before storing, so the record makes sense to other
    // devices too.
    p["eleve_id"] = *studentId;
    if (textOf(p.if_contains("statut")).empty()) {
      return makeError("Le statut de présence est obligatoire.", 422);
    }
    return p;
  }

  Result<json::object> feeConfig(json::object c) {
    auto fee = lookup("fees", c.if_contains("frais_id"));
    if (!fee) return makeError("Type de frais inconnu.", 422);
    c["intitule"] = fee->at("intitule");
    auto montant = numberOf(c.if_contains("montant"));
    // Zero is allowed here, unlike in payments and expenses; only a negative or unreadable amount
    // is refused.
    if (!montant || *montant < 0) return makeError("Le montant du frais est invalide.", 422);
    if (auto cur = currency(c); !cur) return cur.error();
    return c;
  }

  // Keeps the social-case assignments in step with the student just written. Active assignments of
  // other types are ended first, then the one of the current type is refreshed or created. Moving
  // from type 3 to type 5 leaves 3 inactive and 5 active; having no type ends them all.
  void afterWrite(const Operation& op, const json::object& record) {
    if (op.entityType != "eleve") return;
    std::int64_t type = intOf(record.if_contains("social_case_type_id"));
    endSocialCases(record.at("id").as_int64(), op.yearId,
                   type > 0 ? std::optional(type) : std::nullopt);
    if (type <= 0) return;
    // An active assignment of the same type is updated in place, so saving the student again does
    // not add a second one.
    for (const auto& a : storage_.records("student_social_cases", schoolId(), op.yearId)) {
      if (intOf(a.payload.if_contains("eleve_id")) == record.at("id").as_int64() &&
          intOf(a.payload.if_contains("cas_social_id")) == type &&
          isTrue(a.payload.if_contains("is_active"))) {
        json::object updated = a.payload;
        // These three fields follow the student record: one missing there is set to null instead
        // of keeping the assignment's old value.
        updated["personnel_user_id"] = record.contains("social_case_personnel_user_id")
                                           ? record.at("social_case_personnel_user_id")
                                           : json::value(nullptr);
        updated["personnel"] = record.contains("social_case_personnel")
                                   ? record.at("social_case_personnel")
                                   : json::value(nullptr);
        updated["notes"] = record.contains("social_case_notes") ? record.at("social_case_notes")
                                                                : json::value(nullptr);
        storage_.updateRecord("student_social_cases", a.id, updated);
        return;
      }
    }
    const std::int64_t id = storage_.nextId("student_social_cases");
    json::object assignment{{"id", id},
                            {"eleve_id", record.at("id")},
                            {"cas_social_id", type},
                            {"personnel_user_id", nullptr},
                            {"personnel", nullptr},
                            {"notes", nullptr},
                            {"is_active", true}};
    for (auto [from, to] : {std::pair{"social_case_personnel_user_id", "personnel_user_id"},
                            std::pair{"social_case_personnel", "personnel"},
                            std::pair{"social_case_notes", "notes"}}) {
      if (const auto* v = record.if_contains(from)) assignment[to] = *v;
    }
    storage_.insertRecord("student_social_cases", id, schoolId(), op.yearId, assignment);
  }

  // Ends the student's active assignments of the year, except one of the type kept.
  void endSocialCases(std::int64_t studentId, std::int64_t yearId,
                      std::optional<std::int64_t> keepType) {
    for (auto& a : storage_.records("student_social_cases", schoolId(), yearId)) {
      if (intOf(a.payload.if_contains("eleve_id")) != studentId) continue;
      if (!isTrue(a.payload.if_contains("is_active"))) continue;
      if (keepType && intOf(a.payload.if_contains("cas_social_id")) == *keepType) continue;
      a.payload["is_active"] = false;
      storage_.updateRecord("student_social_cases", a.id, a.payload);
    }
  }

  Storage& storage_;
  const PushRequest& request_;
  const json::object& school_;
  std::vector<Year> years_;
};

// Gives nullopt only when the item is not an object or has no operation uuid. Other missing fields
// become empty text, which applyPush later answers with a proper failure, and a payload that is
// not an object is left empty.
std::optional<Operation> readOperation(const json::value& item) {
  if (!item.is_object()) return std::nullopt;
  const auto& o = item.as_object();
  Operation op{textOf(o.if_contains("operation_uuid")),
               textOf(o.if_contains("entity_type")),
               textOf(o.if_contains("entity_uuid")),
               textOf(o.if_contains("action")),
               {},
               {},
               0};
  if (op.uuid.empty()) return std::nullopt;
  if (const auto* p = o.if_contains("payload"); p && p->is_object()) op.payload = p->as_object();
  return op;
}

json::object failedItem(const std::string& uuid, const std::string& message) {
  return {{"operation_uuid", uuid}, {"message", message}};
}

}  // namespace

PushOutcome applyPush(Storage& storage, const PushRequest& request, const json::array& operations) {
  PushOutcome outcome;
  const std::int64_t schoolId = request.account->schoolId;
  // For an unknown school the empty object has no module list, which moduleEnabled reads as all
  // modules on.
  json::object school = storage.school(schoolId).value_or(json::object{});
  std::vector<Year> years = storage.years(schoolId);
  auto knownYear = [&](std::int64_t id) {
    return std::any_of(years.begin(), years.end(), [&](const Year& y) { return y.id == id; });
  };
  Applier applier(storage, request, school, years);
  // An exception on the way out rolls back the whole batch, saved answers included, so the client
  // can send it again and have it applied then.
  Transaction tx(storage.db());
  for (const auto& item : operations) {
    auto op = readOperation(item);
    // Without an operation UUID there is nothing the client could match an answer to.
    if (!op) continue;
    // A resent operation gets its first answer back and is not applied again. This also covers a
    // uuid repeated within one batch, since the first occurrence has already saved its answer. It
    // comes before the other checks, so a later change of rights or modules does not turn an
    // applied operation into a failure.
    if (auto answer = storage.operationAnswer(schoolId, op->uuid)) {
      auto parsed = parseJson(*answer);
      if (parsed && parsed->is_object()) outcome.accepted.push_back(std::move(*parsed));
      continue;
    }
    // An empty refused type refuses every operation. Nothing is saved for a refused one, so the
    // same uuid can still succeed later.
    if (request.refusedEntityType &&
        (request.refusedEntityType->empty() || *request.refusedEntityType == op->entityType)) {
      outcome.failed.push_back(failedItem(op->uuid, request.refusalMessage));
      continue;
    }
    auto kind = entityKind(op->entityType);
    if (!kind) {
      outcome.failed.push_back(
          failedItem(op->uuid, "Type d’enregistrement inconnu : " + op->entityType + "."));
      continue;
    }
    op->kind = *kind;
    if (op->action != "CREATE" && op->action != "UPDATE" && op->action != "DELETE") {
      outcome.failed.push_back(failedItem(op->uuid, "Action inconnue : " + op->action + "."));
      continue;
    }
    std::int64_t payloadYear = intOf(op->payload.if_contains("year_id"));
    // The payload's own year wins, so one batch can hold changes for several years; the request's
    // year is used when it is missing or not positive.
    op->yearId = payloadYear > 0 ? payloadYear : request.yearId;
    if (!knownYear(op->yearId)) {
      outcome.failed.push_back(failedItem(op->uuid, "Année scolaire inconnue pour cette école."));
      continue;
    }
    // Sent back with applied_id so the client can match its own row to the server's; 0 when the
    // payload has no id.
    const std::int64_t localId = intOf(op->payload.if_contains("id"));
    // Covers everything one operation writes: the record, the id mapping, the assignments and the
    // saved answer.
    storage.db().exec("SAVEPOINT operation");
    auto applied = applier.apply(*op);
    if (!applied) {
      // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE must follow, or
      // the next operation's savepoint would nest inside this one.
      storage.db().exec("ROLLBACK TO operation");
      storage.db().exec("RELEASE operation");
      outcome.failed.push_back(failedItem(op->uuid, applied.error().message));
      continue;
    }
    json::object accepted{{"operation_uuid", op->uuid},
                          {"local_id", localId},
                          {"applied_id", applied->appliedId},
                          {"entity_type", op->entityType},
                          {"action", op->action}};
    // Saved before the release, so the answer and the change stand or fall together.
    storage.saveOperation(schoolId, op->uuid, request.deviceUuid, op->entityType,
                          applied->appliedId, toJson(accepted), request.now);
    storage.db().exec("RELEASE operation");
    // Accepted operations that wrote no record, such as a repeated create or a delete of something
    // already gone, do not mark a list as changed.
    if (applied->changed) {
      outcome.changed = true;
      outcome.changedLists.emplace(op->kind.list);
      // A student's fields also start or end social-case assignments.
      if (op->entityType == "eleve") outcome.changedLists.emplace("student_social_cases");
    }
    outcome.accepted.push_back(std::move(accepted));
  }
  tx.commit();
  return outcome;
}

}  // namespace orp::school
