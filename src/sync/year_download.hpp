#pragma once
// Downloading a school year's data when the user chooses it, and which waiting changes belong to
// which catalog: a change is laid over the data of the school and year it was recorded in, and
// never over another account's or another year's.
#include "api/desktop_api.hpp"
#include "core/async.hpp"
#include "core/result.hpp"
#include "session/identity.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "sync/merge.hpp"
#include "sync/sync_state.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orp::sync {

// The school and year a catalog (or a change) belongs to, ids written as text; empty when unknown.
struct CatalogOwner {
  std::string schoolId;
  std::string yearId;
  bool operator==(const CatalogOwner&) const = default;
};

// The session's school and selected year.
CatalogOwner ownerOf(const session::SessionRecord& session);

// A change recorded for another school never belongs; one recorded for another year belongs only
// when `sameYearOnly` is false. A payload that names no school or year (or does not parse) is
// kept: nothing says it is another catalog's.
bool changeBelongsTo(std::string_view payload, const CatalogOwner& owner, bool sameYearOnly);

// The rows that belong, as the merge reads them, in row order.
std::vector<WaitingChange> changesOf(std::vector<store::OutboxRow> rows, const CatalogOwner& owner,
                                     bool sameYearOnly);

// The session after the download: the answer's members where present, else the session as it
// was before the year was chosen; token, device and sign-in time unchanged.
session::SessionRecord sessionAfterBootstrap(const session::SessionRecord& before,
                                             const boost::json::object& chosenYear,
                                             const boost::json::object& answer);

struct YearDownloadStores {
  session::SessionStore& sessions;
  store::CatalogStore& catalog;
  store::Outbox& outbox;
  SyncState& syncState;
  api::DesktopApi& api;
};

// Points the session at `year`, downloads its catalog, lays this school's and year's waiting
// changes over it and stores both. Local-only records of the catalog being left are kept only
// when it is the same school's same year. On failure the session is put back as it was, so it
// never points at a year whose data did not arrive, unless the catalog was replaced meanwhile
// (this download's own data stored, or a sync run's for the chosen year): the session then
// stays on the chosen year, whose data the catalog holds. Fails at once without a session.
Task<Result<void>> downloadYear(YearDownloadStores stores, boost::json::object year);

}  // namespace orp::sync
