#pragma once
// The sync outbox is also the catalog document's journal.
//
// Every change that gives an outbox row is durable once that row is committed: the row holds the
// whole changed record. The whole document is written back later, coalesced (a checkpoint), with
// the id of the last outbox row whose change it holds: the watermark, row `catalog_outbox_id` of
// `schema_meta`. At start the rows after the watermark are laid over the saved document with the
// merge rules a download uses (plus the social-case linkage a student change makes), whatever
// their sync status: a row the server accepted before the next checkpoint is still in no saved
// document. Rows at or below the watermark are in the saved document already and are never laid
// twice. Outbox ids never come back (AUTOINCREMENT), so the watermark stays meaningful when the
// sync engine marks or rewrites rows.
//
// A database without the watermark was written by a version that saved the whole document with
// every change: it counts as fully checkpointed, and its watermark becomes the last outbox id.
//
// How the whole document is written without holding up the core thread: the DB thread writes the
// text straight from the document in memory (no copy, nothing owned twice). While it does, the
// document is lent: readers on the core thread (rendering) go on, but every change first waits
// for it to be given back, tens of milliseconds on a large school (WritePath::documentFree). A
// copy-on-write document or a second copy owned by the DB thread would have avoided that wait
// at the cost of the screens' plain json::object or of the memory of a second document.
//
// The loaded document lives in one arena (its parse's monotonic memory): no allocation overhead
// per record or member name. Records that changes add meanwhile are allocated there too and stay
// until the document is replaced (the next start, or a download that changes more than a few
// records; one that changes a few edits them in too): a few hundred bytes a change.
//
// Beside the document, each whole save stores its summary (store/catalog_summary.hpp: counts and
// amounts per currency, what home shows) with the same watermark, row `catalog_summary` of
// `schema_meta`: a start that finds no row after that watermark knows the summary describes the
// document it is about to read, and shows home before reading it.
//
// The database uses 4 KiB pages, so that a change's commit (its row, the two outbox indexes, the
// id sequence) writes about 20 KiB; a database made with larger pages keeps them until it is
// made again (changing the page size means rewriting the whole file: not done at start).
#include "core/result.hpp"
#include "store/catalog_summary.hpp"
#include "store/database.hpp"
#include "store/merge.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace orp::store {

inline constexpr std::string_view kWatermarkKey = "catalog_outbox_id";
inline constexpr std::string_view kSummaryKey = "catalog_summary";

// One outbox row read back as a journal entry.
struct JournalRow {
  std::int64_t id = 0;
  WaitingChange change;
};

// The document a start gives.
struct StoredCatalog {
  boost::json::object document;  // completed, journal laid over it
  std::int64_t journaled = 0;    // the last outbox id whose change the document holds
  std::size_t replayed = 0;      // rows laid over the saved document
};

// On the DB thread: the saved document (none, empty or unreadable: the empty document; the row
// is left as it is), its watermark (written when missing) and the later rows laid over it.
// `newId` gives the ids of social-case assignments the replay recreates.
Result<StoredCatalog> loadCatalog(Connection& c, const std::function<std::int64_t()>& newId);

// Lays the rows over a completed document, in row order, as the store's operations made them.
// A merged list that is not a list is made an empty one first, as the operations do.
void replayJournal(boost::json::object& document, std::span<const JournalRow> rows,
                   const std::function<std::int64_t()>& newId);

// On the DB thread, inside the caller's transaction: the document text, its watermark and its
// summary.
Result<void> saveCatalogIn(Connection& c, std::string_view text, std::int64_t watermark,
                           const CatalogSummary& summary);

// On the DB thread: the stored summary when it describes what a start loads (stored with the
// saved document's watermark, and no outbox row after it); nothing otherwise.
Result<std::optional<CatalogSummary>> readStoredSummary(Connection& c);

// The watermark stored now (0 when none).
Result<std::int64_t> storedWatermark(Connection& c);

}  // namespace orp::store
