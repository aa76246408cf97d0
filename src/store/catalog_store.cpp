#include "store/catalog_store.hpp"

#include "core/json_fields.hpp"
#include "store/journal.hpp"
#include "store/list_edits.hpp"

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

bool hasId(const json::value& item, const json::value& id) {
  const auto* record = asObject(item);
  return record && fields::sameText(record->if_contains("id"), &id);
}

std::optional<std::size_t> firstWithId(const json::array& items, const json::value& id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (hasId(items[i], id)) return i;
  return std::nullopt;
}

// Erases every record with that id, last first so that the earlier indexes stay valid.
void eraseAllWithId(ListEdits& edits, std::string_view list, const json::value& id) {
  auto& items = edits.list(list);
  for (std::size_t i = items.size(); i-- > 0;)
    if (hasId(items[i], id)) edits.erase(list, i);
}

// Shared by every store, so that two stores never show the same revision.
std::uint64_t nextRevision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

CatalogStore::CatalogStore(Executor executor, std::shared_ptr<Database> db, SessionSource session,
                           Clock clock)
    : clock_(clock),
      session_(session),
      catalog_(emptyCatalog()),
      db_(db),
      writePath_(
          std::move(executor), std::move(db), std::move(session),
          [this]() -> const json::object& { return catalog_; }, clock) {
  revision_ = nextRevision();
}

void CatalogStore::notifyChanged() {
  revision_ = nextRevision();
  changed_.emit();
}

const json::object* CatalogStore::userOfSession() const {
  const auto* session = session_ ? session_() : nullptr;
  if (!session) return nullptr;
  const auto* user = session->if_contains("user");
  return user ? asObject(*user) : nullptr;
}

Task<Result<void>> CatalogStore::commit(std::optional<Change> change,
                                        std::shared_ptr<ListEdits> edits) {
  notifyChanged();
  auto stored = co_await writePath_.record(std::move(change), [edits] { edits->undo(); });
  if (!stored) notifyChanged();
  co_return stored;
}

Task<Result<void>> CatalogStore::setCatalog(json::object document) {
  auto previous =
      std::make_shared<json::object>(std::exchange(catalog_, completeCatalog(std::move(document))));
  const bool wasLoaded = std::exchange(loaded_, true);
  notifyChanged();
  auto stored = co_await writePath_.record(std::nullopt, [this, previous, wasLoaded] {
    catalog_ = std::move(*previous);
    loaded_ = wasLoaded;
  });
  if (!stored) notifyChanged();
  co_return stored;
}

Task<Result<void>> CatalogStore::hydrateCatalog() {
  // Read, parsed and replayed on the DB thread; the core thread only takes the result.
  auto stored = co_await db_->run<StoredCatalog>([clock = clock_](Connection& c) {
    return loadCatalog(c, [&clock] { return nextLocalId(clock()); });
  });
  if (!stored) co_return stored.error();
  catalog_ = std::move(stored->document);
  writePath_.startFrom(stored->journaled, static_cast<std::int64_t>(stored->replayed));
  loaded_ = true;
  notifyChanged();
  co_return Result<void>{};
}

Task<Result<void>> CatalogStore::checkpoint() {
  co_return co_await writePath_.checkpoint();
}

Task<Result<json::object>> CatalogStore::create(std::string_view entityType, json::object record) {
  const auto list = listOfEntity(entityType);
  assert(list && "every created record belongs to a list");
  auto edits = std::make_shared<ListEdits>(catalog_);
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
  const auto* user = userOfSession();
  if (!fields::isTruthy(record, "agent"))
    record["agent"] =
        user && fields::isTruthy(*user, "name") ? user->at("name") : json::value("La Direction");
  if (!fields::isTruthy(record, "devise")) record["devise"] = "FC";
  record["statut"] = "Payé";
  const auto now = clock_();
  record["id"] = nextLocalId(now);
  record["uuid"] = newUuid();
  record["date"] = isoUtc(now);
  record["local"] = true;
  co_return co_await create("paiement", std::move(record));
}

Task<Result<json::object>> CatalogStore::addExpense(json::object record) {
  const auto* user = userOfSession();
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

Task<Result<void>> CatalogStore::updateStudent(const json::value& id, json::object changes) {
  auto edits = std::make_shared<ListEdits>(catalog_);
  auto& students = edits->list("students");
  std::optional<json::object> updated;
  for (std::size_t i = 0; i < students.size(); ++i) {
    if (!hasId(students[i], id)) continue;
    json::object student = students[i].get_object();
    for (const auto& change : changes) student[change.key()] = change.value();
    student["local"] = true;
    if (!updated) updated = student;
    edits->replace("students", i, std::move(student));
  }
  if (!updated) {
    edits->undo();
    co_return Result<void>{};
  }
  linkSocialCase(*edits, *updated, [this] { return newLocalId(); });
  co_return co_await commit(Change{"eleve", std::move(*updated), "UPDATE"}, edits);
}

Task<Result<void>> CatalogStore::remove(std::string_view entityType, const json::value& id) {
  const auto list = listOfEntity(entityType);
  assert(list && "every removed record belongs to a list");
  auto edits = std::make_shared<ListEdits>(catalog_);
  const auto first = firstWithId(edits->list(*list), id);
  if (!first) {
    edits->undo();
    co_return Result<void>{};
  }
  json::object removed = edits->list(*list)[*first].get_object();
  eraseAllWithId(*edits, *list, id);
  co_return co_await commit(Change{std::string(entityType), std::move(removed), "DELETE"}, edits);
}

Task<Result<void>> CatalogStore::deleteStudent(const json::value& id) {
  co_return co_await remove("eleve", id);
}

Task<Result<void>> CatalogStore::deleteExpense(const json::value& id) {
  co_return co_await remove("depense", id);
}

}  // namespace orp::store
