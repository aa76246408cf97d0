#include "store/catalog_store.hpp"
#include "core/currency.hpp"
#include "store/catalog_diff.hpp"

#include "core/heap.hpp"
#include "core/json_fields.hpp"
#include "store/journal.hpp"
#include "store/list_edits.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <functional>
#include <vector>

namespace orp::store {
namespace json = boost::json;

namespace {

const json::object* asObject(const json::value& v) {
  return v.is_object() ? &v.get_object() : nullptr;
}

bool hasId(const json::value& item, const fields::SameTextAs& id) {
  const auto* record = asObject(item);
  return record && id(record->if_contains("id"));
}

// Shared by every store, so that two stores never show the same revision.
std::uint64_t nextRevision() {
  static std::atomic<std::uint64_t> last{0};
  // The first value given is 1, so a revision of 0, with which CatalogCache starts, never belongs
  // to a store.
  return ++last;
}

}  // namespace

// wasUndone recognises a failed change by the beginnings produced here, so the two functions must
// change together. Disk messages pass through without the prefix.
std::string notSavedMessage(const Error& error) {
  const auto& message = error.message;
  if (message.starts_with(kDiskFullMessage) || message.starts_with(kDiskErrorMessage))
    return message;
  return std::string(kNotSavedPrefix) + message;
}

bool wasUndone(const Error& error) {
  const auto& message = error.message;
  return message.starts_with(kNotSavedPrefix) || message.starts_with(kDiskFullMessage) ||
         message.starts_with(kDiskErrorMessage);
}

// The write path gets the document through a callback, so each call reads what catalog_ holds at
// that moment, also after a load or a replacement.
CatalogStore::CatalogStore(Executor executor, std::shared_ptr<Database> db, SessionSource session,
                           Clock clock)
    : clock_(clock),
      executor_(executor),
      session_(session),
      catalog_(emptyCatalog()),
      db_(db),
      writePath_(
          std::move(executor), std::move(db), std::move(session),
          [this]() -> const json::object& { return *catalog_; }, clock) {
  revision_ = nextRevision();
}

void CatalogStore::notifyChanged() {
  changed_.emit();
}

// The order matters. Subscribers such as CatalogCache read the store's revision while they handle
// the edit, so the new one must be set before the emit. A summary that cannot follow the edit is
// dropped and counted again at its next use. The returned function keeps `this`, so the store must
// outlive it.
EditObserver CatalogStore::observer() {
  return [this](const CatalogEdit& edit) {
    revision_ = nextRevision();
    if (summary_ && !summary_->apply(edit, *catalog_)) summary_.reset();
    edited_.emit(edit);
  };
}

void CatalogStore::documentReplaced() {
  observer()(CatalogEdit{});
}

const json::object* CatalogStore::userOfSession() const {
  const auto* session = session_ ? session_() : nullptr;
  if (!session) return nullptr;
  const auto* user = session->if_contains("user");
  return user ? asObject(*user) : nullptr;
}

// Signals before the write, so that screens can show the change without waiting for the disk. The
// undo closure shares ownership of the edits, which keeps them alive for as long as the write path
// holds it.
Task<Result<void>> CatalogStore::commit(std::optional<Change> change,
                                        std::shared_ptr<ListEdits> edits) {
  notifyChanged();
  auto stored = co_await writePath_.record(std::move(change), [edits] { edits->undo(); });
  if (!stored) {
    // Undoing an insertion or a removal shifts the students again, so the position index is marked
    // stale, whichever list was edited.
    ++studentsMoved_;
    notifyChanged();
    co_return makeError(notSavedMessage(stored.error()), stored.error().status);
  }
  co_return stored;
}

// Finds the students through an index from id text to positions, with several positions when ids
// repeat: the ids 7, 9, 7 give "7" the positions 0 and 2. The index is trusted only while
// studentsMoved_ has not changed since it was built.
std::vector<std::size_t> CatalogStore::studentsWithId(const json::value& id) {
  const auto* list = catalog_->if_contains("students");
  if (!list || !list->is_array()) return {};
  const auto& students = list->get_array();
  const fields::SameTextAs wanted(id);
  const auto key = fields::text(&id);
  const auto rebuild = [&] {
    studentPositions_.clear();
    for (std::size_t i = 0; i < students.size(); ++i)
      if (const auto* record = asObject(students[i]))
        studentPositions_[fields::text(record->if_contains("id"))].push_back(i);
    positionsBuiltAt_ = studentsMoved_;
  };
  const auto positions = [&]() -> std::vector<std::size_t> {
    const auto it = studentPositions_.find(key);
    return it == studentPositions_.end() ? std::vector<std::size_t>{} : it->second;
  };
  const auto stillThere = [&](const std::vector<std::size_t>& at) {
    return std::all_of(at.begin(), at.end(), [&](std::size_t i) {
      return i < students.size() && hasId(students[i], wanted);
    });
  };
  if (positionsBuiltAt_ != studentsMoved_) rebuild();
  auto at = positions();
  // The positions found are checked against the records before use. An unknown id gives no
  // positions, which passes this check and returns empty without a rebuild; a student inserted
  // without raising studentsMoved_ would therefore not be found.
  if (stillThere(at)) return at;
  rebuild();
  return positions();
}

// Each waiter is a timer that never expires by itself; the end of hydrateCatalog cancels it. The
// loop tests loading_ again after waking, as another load may have started by then.
Task<void> CatalogStore::loadFinished() {
  while (loading_) {
    auto waiter =
        std::make_shared<asio::steady_timer>(executor_, asio::steady_timer::time_point::max());
    loadWaiters_.push_back(waiter);
    boost::system::error_code ignored;
    // The cancellation arrives as an error code; redirecting it keeps co_await from throwing on
    // this normal wake-up.
    co_await waiter->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

Task<Result<void>> CatalogStore::readSummary() {
  auto stored = co_await db_->run<std::optional<CatalogSummary>>(
      [](Connection& c) { return readStoredSummary(c); });
  if (!stored) co_return stored.error();
  // The load may have finished during the wait. The loaded document is then the source, and the
  // stored summary is no longer wanted.
  if (!loaded_) storedSummary_ = std::move(*stored);
  co_return Result<void>{};
}

// Before the load this is the stored summary, or null when none was read. Afterwards it is counted
// from the document at first use and then follows the edits.
const CatalogSummary* CatalogStore::summary() {
  if (!loaded_) return storedSummary_ ? &*storedSummary_ : nullptr;
  if (!summary_) summary_.emplace(*catalog_);
  return &summary_->summary();
}

Task<Result<void>> CatalogStore::setCatalog(json::object document) {
  co_await loadFinished();
  co_await writePath_.documentFree();
  auto next = completeCatalog(std::move(document));
  if (auto edits = editsTowards(next)) {
    // What the download changed lives on in the current document; the download itself is freed
    // once saved, after the screens have drawn the change (a hundred megabytes on a very large
    // school take tens of milliseconds to give back).
    notifyChanged();
    auto download = std::make_shared<json::object>(std::move(next));
    auto stored = co_await writePath_.record(
        std::nullopt, [edits, download = std::move(download)] { edits->undo(); });
    if (!stored) {
      ++studentsMoved_;
      notifyChanged();
    }
    releaseFreedMemorySoon();
    co_return stored;
  }
  // Moved, never copied, whatever memory each document was parsed into.
  auto previous = std::make_shared<json::object>(std::move(*catalog_));
  catalog_.emplace(std::move(next));
  const auto editsBefore = std::exchange(downloadEdits_, 0);
  ++studentsMoved_;
  const bool wasLoaded = std::exchange(loaded_, true);
  documentReplaced();
  notifyChanged();
  auto stored = co_await writePath_.record(std::nullopt, [this, previous, wasLoaded, editsBefore] {
    catalog_.emplace(std::move(*previous));
    loaded_ = wasLoaded;
    downloadEdits_ = editsBefore;
    documentReplaced();
  });
  if (!stored) {
    ++studentsMoved_;
    notifyChanged();
  }
  // The document replaced (or the one refused) is gone: tens of megabytes on a large school.
  releaseFreedMemorySoon();
  co_return stored;
}

Task<Result<void>> CatalogStore::setDownloaded(json::object downloaded, ChangesReader readChanges,
                                               bool keepLocal) {
  std::vector<WaitingChange> changes;
  for (int attempt = 1;; ++attempt) {
    co_await loadFinished();
    co_await writePath_.settled();
    const auto seen = revision_;
    if (readChanges) {
      auto read = co_await readChanges();
      if (!read) co_return read.error();
      changes = std::move(*read);
    }
    // A change waiting for the document (lent to a write-back) is made first: merged before it,
    // the download would take its record out again.
    co_await writePath_.documentFree();
    // A change made since the read has no row in it: read again, once it has one.
    if (revision_ == seen || attempt == kChangesReads) break;
  }
  const json::object none = emptyCatalog();
  auto merged = mergeCatalog(std::move(downloaded), keepLocal ? *catalog_ : none, changes);
  if (!merged) co_return merged.error();
  co_return co_await setCatalog(std::move(*merged));
}

std::shared_ptr<ListEdits> CatalogStore::editsTowards(const json::object& next) {
  if (!loaded_ || downloadEdits_ >= kMaxDownloadEditsKept) return nullptr;
  auto plan = planCatalogEdits(*catalog_, next,
                               std::min(kMaxDownloadEdits, kMaxDownloadEditsKept - downloadEdits_));
  if (!plan) return nullptr;
  downloadEdits_ += plan->size();
  auto edits = std::make_shared<ListEdits>(*catalog_, observer());
  for (const auto& step : *plan) {
    if (step.list == "students") ++studentsMoved_;
    if (step.kind == CatalogEdit::Kind::Erase) {
      edits->erase(step.list, step.position);
      continue;
    }
    // Copied straight into the document's own memory.
    json::value record(*step.record, catalog_->storage());
    if (step.kind == CatalogEdit::Kind::Insert)
      edits->insert(step.list, step.position, std::move(record));
    else
      edits->replace(step.list, step.position, std::move(record));
  }
  return edits;
}

Task<Result<void>> CatalogStore::hydrateCatalog() {
  // Set before the first wait, so that a change started while the database is read waits in
  // loadFinished. This function must not call loadFinished itself, as it would wait for its own
  // end.
  loading_ = true;
  // Whatever the outcome, the changes waiting for the load go on.
  struct Finish {
    CatalogStore& store;
    ~Finish() {
      store.loading_ = false;
      for (auto& waiter : std::exchange(store.loadWaiters_, {})) waiter->cancel();
    }
  } finish{*this};
  // Read, parsed and replayed on the DB thread; the core thread only takes the result.
  auto stored = co_await db_->run<StoredCatalog>([clock = clock_](Connection& c) {
    return loadCatalog(c, [&clock] { return nextLocalId(clock()); });
  });
  // A failed read leaves the document and loaded_ as they were; Finish still wakes the waiting
  // changes.
  if (!stored) co_return stored.error();
  co_await writePath_.documentFree();
  catalog_.emplace(std::move(stored->document));
  ++studentsMoved_;
  writePath_.startFrom(stored->journaled, static_cast<std::int64_t>(stored->replayed));
  loaded_ = true;
  documentReplaced();
  // The summary read at start describes the document as stored: with nothing laid over it, it
  // is the loaded document's, and nothing reads every payment again to know it.
  if (storedSummary_ && stored->replayed == 0) summary_.emplace(std::move(*storedSummary_));
  storedSummary_.reset();
  notifyChanged();
  // Reading the stored text took as much again as the text, on the DB thread.
  releaseFreedMemorySoon();
  co_return Result<void>{};
}

Task<Result<void>> CatalogStore::checkpoint() {
  co_await loadFinished();
  co_return co_await writePath_.checkpoint();
}

Task<Result<json::object>> CatalogStore::create(std::string_view entityType, json::object record) {
  const auto list = listOfEntity(entityType);
  assert(list && "every created record belongs to a list");
  co_await loadFinished();
  co_await writePath_.documentFree();
  // A payment or presence made while a push's id rewrite waited before it names its student by
  // the id the rewrite took away: the rewrite's own rules give it the server's, or it would name
  // a student that no longer exists (the fee shown unpaid, the money collected again).
  remapRecord(*list, record, renumbered_);
  if (entityType == "eleve") ++studentsMoved_;
  auto edits = std::make_shared<ListEdits>(*catalog_, observer());
  edits->insert(*list, 0, record);
  if (entityType == "eleve") linkSocialCase(*edits, record, [this] { return newLocalId(); });
  auto stored = co_await commit(Change{std::string(entityType), record, "CREATE"}, edits);
  if (!stored) co_return stored.error();
  co_return record;
}

Task<Result<json::object>> CatalogStore::addStudent(json::object fields) {
  fields["id"] = newLocalId();
  fields["uuid"] = newUuid();
  fields["local"] = true;
  co_return co_await create("eleve", std::move(fields));
}

Task<Result<json::object>> CatalogStore::addPayment(json::object record) {
  // Read once, so that the id and the date come from the same instant.
  const auto now = clock_();
  record["id"] = nextLocalId(now);
  record["uuid"] = newUuid();
  record["date"] = isoUtc(now);
  record["local"] = true;
  co_return co_await create("paiement", std::move(record));
}

Task<Result<json::object>> CatalogStore::addExpense(json::object record) {
  const auto* user = userOfSession();
  // A name given by the caller wins. Without a session user that has a name, the record is stored
  // as it came.
  if (!fields::isTruthy(record, "user") && user && user->contains("name"))
    record["user"] = user->at("name");
  record["id"] = newLocalId();
  // Like payments and students, an expense carries a uuid: the download after its push then
  // finds it even when the device never learnt its server id (a crash between the push and the
  // id rewrite left it twice in the list).
  record["uuid"] = newUuid();
  record["local"] = true;
  co_return co_await create("depense", std::move(record));
}

Task<Result<json::object>> CatalogStore::addPresence(const json::value& studentId,
                                                     std::string status) {
  const auto now = clock_();
  json::object record;
  record["id"] = nextLocalId(now);
  record["eleve_id"] = studentId;
  record["statut"] = std::move(status);
  record["date"] = utcDate(now);
  record["motif"] = nullptr;
  record["justifiee"] = false;
  co_return co_await create("presence", std::move(record));
}

Task<Result<json::object>> CatalogStore::addStock(json::object record) {
  record["id"] = newLocalId();
  record["local"] = true;
  record["is_active"] = fields::isNotFalse(record, "is_active");
  co_return co_await create("stock", std::move(record));
}

namespace {
void markLocal(json::object& record, std::int64_t id) {
  record["id"] = id;
  record["local"] = true;
}
}  // namespace

Task<Result<json::object>> CatalogStore::addFeeConfig(json::object record) {
  markLocal(record, newLocalId());
  co_return co_await create("frais", std::move(record));
}

Task<Result<json::object>> CatalogStore::addTeacher(json::object record) {
  markLocal(record, newLocalId());
  co_return co_await create("enseignant", std::move(record));
}

Task<Result<json::object>> CatalogStore::addHoraire(json::object record) {
  markLocal(record, newLocalId());
  co_return co_await create("horaire", std::move(record));
}

Task<Result<json::object>> CatalogStore::addStaffPresence(json::object record) {
  markLocal(record, newLocalId());
  co_return co_await create("presence_personnel", std::move(record));
}

// Answers only for students, payments and expenses, the types whose new ids remapIds collects. If
// a remap turned id 1001 into 57, asking for 1001 gives 57.
std::optional<double> CatalogStore::renumbered(std::string_view entityType, double id) const {
  const auto& maps = renumbered_;
  const auto* map = entityType == "eleve"      ? &maps.students
                    : entityType == "paiement" ? &maps.payments
                    : entityType == "depense"  ? &maps.expenses
                                               : nullptr;
  if (!map) return std::nullopt;
  const auto it = map->find(id);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

namespace {
bool namesNothing(const RecordKey& key) {
  return key.uuid.empty() && fields::text(&key.id).empty();
}
}  // namespace

// Tries the uuid, then the id, then the id that a remap gave in its place. A screen may still hold
// the id 1001 after the record became 57; the last step finds it. Several matches come back in
// ascending order, which remove needs to erase from the end.
std::vector<std::size_t> CatalogStore::positionsOf(std::string_view entityType,
                                                   const RecordKey& key) {
  const auto list = listOfEntity(entityType);
  const auto* value = list ? catalog_->if_contains(*list) : nullptr;
  if (!value || !value->is_array()) return {};
  const auto& records = value->get_array();
  std::vector<std::size_t> at;
  if (!key.uuid.empty()) {
    for (std::size_t i = 0; i < records.size(); ++i)
      if (const auto* r = asObject(records[i]); r && fields::text(*r, "uuid") == key.uuid)
        at.push_back(i);
    // A server that does not send uuids back gives the record under its id only.
    if (!at.empty()) return at;
  }
  if (fields::text(&key.id).empty()) return at;
  const auto withId = [&](const json::value& id) {
    if (entityType == "eleve") return studentsWithId(id);
    std::vector<std::size_t> found;
    const fields::SameTextAs wanted(id);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (hasId(records[i], wanted)) found.push_back(i);
    return found;
  };
  // The id as given comes first, because renumbered_ is kept even when the rewriting of the
  // records was undone.
  at = withId(key.id);
  if (!at.empty()) return at;
  const auto number = fields::number(&key.id);
  if (!number) return at;
  if (const auto serverId = renumbered(entityType, *number))
    at = withId(fields::numberValue(*serverId));
  return at;
}

Task<Result<void>> CatalogStore::updateStudent(RecordKey key, json::object changes) {
  if (namesNothing(key)) co_return makeError(std::string(kNoIdentityMessage));
  co_await loadFinished();
  co_await writePath_.documentFree();
  const auto positions = positionsOf("eleve", key);
  if (positions.empty()) co_return makeError(std::string(kStudentGoneMessage));
  auto edits = std::make_shared<ListEdits>(*catalog_, observer());
  auto& students = edits->list("students");
  // Replaced in place: the positions stay, unless the id itself changes.
  if (changes.contains("id")) ++studentsMoved_;
  std::optional<json::object> updated;
  for (const auto i : positions) {
    json::object student = students[i].get_object();
    for (const auto& change : changes) student[change.key()] = change.value();
    student["local"] = true;
    // Duplicates all get the changes, but only the first one is recorded, so one update gives one
    // Change.
    if (!updated) updated = student;
    edits->replace("students", i, std::move(student));
  }
  linkSocialCase(*edits, *updated, [this] { return newLocalId(); });
  co_return co_await commit(Change{"eleve", std::move(*updated), "UPDATE"}, edits);
}

// The positions are looked up after the waits, since another change may have shifted them
// meanwhile. The key is taken by value and so survives the waits; the two views must refer to text
// that does.
Task<Result<void>> CatalogStore::remove(std::string_view entityType, RecordKey key,
                                        std::string_view goneMessage) {
  const auto list = listOfEntity(entityType);
  assert(list && "every removed record belongs to a list");
  // A key without identity would match every record that lacks one.
  if (namesNothing(key)) co_return makeError(std::string(kNoIdentityMessage));
  co_await loadFinished();
  co_await writePath_.documentFree();
  const auto positions = positionsOf(entityType, key);
  if (positions.empty()) co_return makeError(std::string(goneMessage));
  auto edits = std::make_shared<ListEdits>(*catalog_, observer());
  if (entityType == "eleve") ++studentsMoved_;
  // Copied before the erasing, because the recorded DELETE carries the whole record. With
  // duplicates it is the first one.
  json::object removed = edits->list(*list)[positions.front()].get_object();
  // Last first, so that the earlier positions stay valid.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) edits->erase(*list, *it);
  co_return co_await commit(Change{std::string(entityType), std::move(removed), "DELETE"}, edits);
}

Task<Result<void>> CatalogStore::deleteStudent(RecordKey key) {
  co_return co_await remove("eleve", key, kStudentGoneMessage);
}

Task<Result<void>> CatalogStore::deleteExpense(RecordKey key) {
  co_return co_await remove("depense", key, kExpenseGoneMessage);
}

// `maps` is a reference used after the waits, so the caller must keep it alive until the task
// ends.
Task<Result<void>> CatalogStore::remapIds(const IdMaps& maps) {
  co_await loadFinished();
  // Remembered before the records are rewritten, and also when none needs it, so that positionsOf
  // can follow an old id. insert keeps an existing entry when the same old id comes again.
  renumbered_.students.insert(maps.students.begin(), maps.students.end());
  renumbered_.payments.insert(maps.payments.begin(), maps.payments.end());
  renumbered_.expenses.insert(maps.expenses.begin(), maps.expenses.end());
  co_await writePath_.documentFree();
  auto edits = std::make_shared<ListEdits>(*catalog_, observer());
  bool changed = false;
  for (const auto list : kRemappedLists) {
    const auto* records = catalog_->if_contains(list);
    if (!records || !records->is_array()) continue;
    // Only the records the remap rewrites are copied; the others stay as they are.
    for (std::size_t i = 0; i < records->get_array().size(); ++i) {
      const auto& item = records->get_array()[i];
      if (!item.is_object() || !remapNeeded(list, item.get_object(), maps)) continue;
      json::object record = item.get_object();
      remapRecord(list, record, maps);
      edits->replace(list, i, std::move(record));
      changed = true;
    }
  }
  // With no record rewritten there is nothing to signal or to write.
  if (!changed) co_return Result<void>{};
  // The students keep their places here, but their ids may be new, and the position index is keyed
  // by id.
  ++studentsMoved_;
  co_return co_await commit(std::nullopt, edits);
}

}  // namespace orp::store
