#include "sync/year_download.hpp"

#include "core/json_fields.hpp"
#include "store/catalog.hpp"

#include <boost/json/parse.hpp>

#include <iostream>
#include <limits>

namespace orp::sync {

namespace json = boost::json;

namespace {

std::string memberText(const json::object& record, std::string_view object, std::string_view key) {
  const auto* inner = record.if_contains(object);
  if (!inner || !inner->is_object()) return {};
  return fields::text(inner->get_object(), key);
}

// A member that names an owner: present, not null and not empty.
const json::value* ownerMember(const json::object& payload, std::string_view key) {
  const auto* v = payload.if_contains(key);
  return fields::isEmpty(v) ? nullptr : v;
}

}  // namespace

CatalogOwner ownerOf(const session::SessionRecord& session) {
  return {memberText(session, "school", "id"), memberText(session, "year", "id")};
}

// With owner school 3 and year 12, a payload of school 3 and year 11 is refused when sameYearOnly
// is true and accepted otherwise; one of school 4 is refused in both cases. An empty id in the
// owner switches off its check.
bool changeBelongsTo(std::string_view payload, const CatalogOwner& owner, bool sameYearOnly) {
  json::error_code ec;
  auto parsed = json::parse(payload, ec);
  if (ec || !parsed.is_object()) return true;
  const auto& record = parsed.get_object();
  if (const auto* school = ownerMember(record, "ecole_id");
      school && !owner.schoolId.empty() && fields::text(school) != owner.schoolId)
    return false;
  if (!sameYearOnly) return true;
  const auto* year = ownerMember(record, "year_id");
  // year_id 0 is written when no year was selected: no year is named.
  if (!year || fields::numberOr0(year) == 0 || owner.yearId.empty()) return true;
  return fields::text(year) == owner.yearId;
}

std::vector<WaitingChange> changesOf(std::vector<store::OutboxRow> rows, const CatalogOwner& owner,
                                     bool sameYearOnly) {
  std::vector<WaitingChange> changes;
  changes.reserve(rows.size());
  for (auto& row : rows) {
    // The payload is read here before its string is moved out below, so the check has to stay
    // ahead of push_back.
    if (!changeBelongsTo(row.payload, owner, sameYearOnly)) continue;
    changes.push_back({std::move(row.entityType), std::move(row.action), std::move(row.payload)});
  }
  return changes;
}

session::SessionRecord sessionAfterBootstrap(const session::SessionRecord& before,
                                             const json::object& chosenYear,
                                             const json::object& answer) {
  session::SessionRecord next = before;
  for (const auto key : {"user", "branding", "school"})
    if (const auto* v = session::sessionNews(answer, key)) next[key] = *v;
  const auto* year = session::sessionNews(answer, "year");
  next["year"] = year ? *year : json::value(chosenYear);
  if (const auto* years = session::sessionNews(answer, "years");
      years && !years->as_array().empty())
    next["years"] = *years;
  return next;
}

namespace {

Task<Result<void>> fetchAndStore(YearDownloadStores s, const session::SessionRecord& before,
                                 const json::object& year) {
  session::SessionRecord withYear = before;
  withYear["year"] = year;
  if (auto stored = co_await s.sessions.setSession(std::move(withYear)); !stored)
    co_return stored.error();
  auto answer =
      co_await s.api.bootstrap(std::string(s.sessions.token()), fields::integerOr0(year, "id"));
  if (!answer) co_return answer.error();
  if (answer->bodyNotJson) co_return makeError("bootstrap: not a JSON answer");
  // Moved out of the answer, never copied: it keeps the memory it was parsed into.
  auto* downloaded = answer->body.if_contains("catalog");
  json::object catalog = downloaded && downloaded->is_object()
                             ? json::object(std::move(downloaded->get_object()))
                             : store::emptyCatalog();

  // Every waiting change of this school's year stays visible over the downloaded data.
  const CatalogOwner beforeOwner = ownerOf(before);
  const CatalogOwner owner{beforeOwner.schoolId, fields::text(year, "id")};
  auto readChanges = [&outbox = s.outbox,
                      owner]() -> Task<Result<std::vector<store::WaitingChange>>> {
    auto rows = co_await outbox.listWaiting(std::numeric_limits<std::int64_t>::max());
    if (!rows) co_return rows.error();
    co_return changesOf(std::move(*rows), owner, true);
  };
  // The catalog in memory belongs to the year being left: its local-only records stay only when
  // the same year of the same school is downloaded again.
  if (auto stored = co_await s.catalog.setDownloaded(store::completeCatalog(std::move(catalog)),
                                                     readChanges, beforeOwner == owner);
      !stored)
    co_return stored.error();
  if (auto stored =
          co_await s.sessions.setSession(sessionAfterBootstrap(before, year, answer->body));
      !stored)
    co_return stored.error();
  if (auto marked = s.syncState.markSynced(); !marked)
    std::cerr << "ORP Tamuri Desktop: " << marked.error().message << '\n';
  (void)co_await s.syncState.refreshPending();
  co_return Result<void>{};
}

}  // namespace

Task<Result<void>> downloadYear(YearDownloadStores s, json::object year) {
  const auto* current = s.sessions.session();
  if (!current) co_return makeError("year download: no session");
  const session::SessionRecord before = *current;
  const auto revision = s.catalog.revision();
  auto loaded = co_await fetchAndStore(s, before, year);
  if (!loaded) {
    std::cerr << "ORP Tamuri Desktop: " << loaded.error().message << '\n';
    // Back to the year the catalog holds: a sync run made for the chosen year while this
    // download was under way may have stored that year's data, and then the chosen year stays.
    if (s.sessions.session() && s.catalog.revision() == revision)
      (void)co_await s.sessions.setSession(before);
  }
  co_return loaded;
}

}  // namespace orp::sync
