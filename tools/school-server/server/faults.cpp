/*
 * Keeps a table of faults that tests set per endpoint and hands the matching one to each incoming
 * request. A JSON order goes through parseFault, which checks it and fills in a mode, then
 * FaultTable::set stores it; take looks a request up and counts down its remaining uses.
 * describeFault turns entries back into JSON for list. One mutex guards the table, and callers
 * receive copies, so a fault can be acted on after the lock is gone.
 */
#include "faults.hpp"

#include <algorithm>

namespace orp::school {

namespace {

struct ModeName {
  FaultMode mode;
  std::string_view name;
};
constexpr ModeName kModes[] = {{FaultMode::kDelay, "delay"},
                               {FaultMode::kStatus, "status"},
                               {FaultMode::kEmpty, "empty"},
                               {FaultMode::kNonJson, "non_json"},
                               {FaultMode::kMalformed, "malformed"},
                               {FaultMode::kDrop, "drop"},
                               {FaultMode::kDropAfterApply, "drop_after_apply"},
                               {FaultMode::kRefuse, "refuse"},
                               {FaultMode::kFile, "file"}};

bool matches(const Fault& fault, std::string_view method, std::string_view path) {
  if (!fault.method.empty() && fault.method != method) return false;
  if (!fault.path.empty() && fault.path.back() == '*') {
    return path.substr(0, fault.path.size() - 1) ==
           std::string_view(fault.path).substr(0, fault.path.size() - 1);
  }
  return fault.path == path;
}

}  // namespace

Result<Fault> parseFault(const json::value& request) {
  if (!request.is_object()) return makeError("Le corps doit être un objet JSON.", 400);
  const auto& o = request.as_object();
  Fault f;
  f.path = textOf(o.if_contains("path"));
  if (f.path.empty() || f.path.front() != '/') {
    return makeError("Le champ path doit commencer par /.", 400);
  }
  // Stored paths carry the /api prefix, so "/desktop/sync/push" becomes "/api/desktop/sync/push"
  // before it is compared with real requests.
  if (f.path.rfind("/desktop/", 0) == 0) f.path = "/api" + f.path;
  f.method = textOf(o.if_contains("method"));
  std::transform(f.method.begin(), f.method.end(), f.method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  f.delayMs =
      static_cast<int>(std::clamp<std::int64_t>(intOf(o.if_contains("delay_ms")), 0, 600000));
  f.status = static_cast<int>(intOf(o.if_contains("status")));
  if (f.status != 0 && (f.status < 100 || f.status > 599)) {
    return makeError("Le champ status doit être un code HTTP.", 400);
  }
  f.body = textOf(o.if_contains("body"));
  f.contentType = textOf(o.if_contains("content_type"));
  f.entityType = textOf(o.if_contains("entity_type"));
  f.file = textOf(o.if_contains("file"));
  std::string mode = textOf(o.if_contains("mode"));
  if (mode.empty()) {
    // Without a mode, the other fields decide: status 500 with a body gives "status", status 500
    // alone gives "empty", and no status gives "delay".
    mode = f.status != 0 ? (f.body.empty() ? "empty" : "status") : "delay";
  }
  auto it = std::find_if(std::begin(kModes), std::end(kModes),
                         [&](const ModeName& m) { return m.name == mode; });
  if (it == std::end(kModes)) return makeError("Mode de panne inconnu : " + mode + ".", 400);
  f.mode = it->mode;
  if ((f.mode == FaultMode::kStatus || f.mode == FaultMode::kEmpty) && f.status == 0) {
    return makeError("Le mode " + mode + " demande un status.", 400);
  }
  if (f.mode == FaultMode::kFile && (f.file.empty() || f.file.front() != '/')) {
    return makeError("Le mode file demande le chemin absolu d’un fichier (file).", 400);
  }
  std::int64_t times = intOf(o.if_contains("times"));
  // A missing, zero or negative count becomes -1, which take never decrements.
  f.remaining = times > 0 ? static_cast<int>(times) : -1;
  return f;
}

json::object describeFault(const Fault& fault) {
  std::string_view mode;
  for (const auto& m : kModes) {
    if (m.mode == fault.mode) mode = m.name;
  }
  return {{"path", fault.path},
          {"method", fault.method},
          {"delay_ms", fault.delayMs},
          {"status", fault.status},
          {"mode", mode},
          {"content_type", fault.contentType},
          {"remaining", fault.remaining},
          {"entity_type", fault.entityType}};
}

void FaultTable::set(Fault fault) {
  std::lock_guard lock(mutex_);
  // A new fault replaces the one with the same path and method, so its count starts afresh.
  std::erase_if(faults_,
                [&](const Fault& f) { return f.path == fault.path && f.method == fault.method; });
  faults_.push_back(std::move(fault));
}

void FaultTable::reset() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  // Searched from the newest entry, so when an exact path and a prefix both match, the one set
  // last wins.
  for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
    if (!matches(*it, method, path)) continue;
    Fault found = *it;
    // The copy is made before the count drops, so the last use still returns remaining 1. erase
    // needs a forward iterator, and std::next(it).base() points at the element that it designates.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(std::next(it).base());
    return found;
  }
  return std::nullopt;
}

json::array FaultTable::list() const {
  std::lock_guard lock(mutex_);
  json::array out;
  for (const auto& f : faults_) out.push_back(describeFault(f));
  return out;
}

}  // namespace orp::school
