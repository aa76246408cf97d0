#include "store/journal.hpp"

#include "core/json_arena.hpp"
#include "core/json_fields.hpp"
#include "store/catalog.hpp"
#include "store/list_edits.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace orp::store {
namespace json = boost::json;

namespace {

std::optional<std::int64_t> integerText(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::int64_t>> readWatermark(Connection& c) {
  auto select = c.prepare("SELECT value FROM schema_meta WHERE key = ?");
  if (!select) return select.error();
  if (auto bound = select->bind(1, json::value(kWatermarkKey)); !bound) return bound.error();
  auto found = select->step();
  if (!found) return found.error();
  if (!*found) return std::optional<std::int64_t>();
  // An unreadable watermark lays every row again: the merge matches records by uuid and id, so
  // a row laid twice overwrites its own record instead of losing a change.
  return std::optional<std::int64_t>(integerText(select->columnText(0)).value_or(0));
}

// The largest outbox id ever given, deleted rows included.
Result<std::int64_t> lastOutboxId(Connection& c) {
  auto rows = c.select("SELECT seq FROM sqlite_sequence WHERE name = 'sync_outbox'");
  if (!rows) return rows.error();
  return rows->empty() ? 0 : fields::integerOr0(rows->front(), "seq");
}

Result<json::object> readDocument(Connection& c) {
  auto select = c.prepare("SELECT payload FROM catalog WHERE key = 'main'");
  if (!select) return select.error();
  auto found = select->step();
  if (!found) return found.error();
  if (!*found) return json::object();
  // Parsed into one growing arena: tens of thousands of small records then cost no allocation
  // overhead each (a third less memory on a large school), and their member names are stored
  // once. The arena is given back with the document; the records changes add meanwhile stay in
  // it until then.
  boost::system::error_code ec;
  auto parsed = json_arena::parse(select->columnText(0), ec);
  // An unreadable payload stays in its row; the next download replaces it.
  if (ec || !parsed.is_object()) return json::object();
  return std::move(parsed.get_object());
}

Result<std::vector<JournalRow>> rowsAfter(Connection& c, std::int64_t watermark) {
  auto select = c.prepare(
      "SELECT id, entity_type, action, payload FROM sync_outbox WHERE id > ? ORDER BY id");
  if (!select) return select.error();
  if (auto bound = select->bind(1, json::value(watermark)); !bound) return bound.error();
  std::vector<JournalRow> rows;
  for (;;) {
    auto more = select->step();
    if (!more) return more.error();
    if (!*more) return rows;
    rows.push_back({select->columnInt64(0),
                    {std::string(select->columnText(1)), std::string(select->columnText(2)),
                     std::string(select->columnText(3))}});
  }
}

// The summary with the watermark of the document it describes.
Result<void> saveSummaryIn(Connection& c, const CatalogSummary& summary, std::int64_t watermark) {
  auto stored = summary.toJson();
  stored["watermark"] = watermark;
  return c.execute("INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?, ?)",
                   {json::value(kSummaryKey), json::value(json::serialize(stored))});
}

struct Loaded {
  json::object document;
  std::int64_t watermark = 0;
  std::vector<JournalRow> rows;
};

Result<Loaded> readAll(Connection& c) {
  auto document = readDocument(c);
  if (!document) return document.error();
  Loaded loaded{std::move(*document), 0, {}};  // constructed: keeps its parse's memory
  auto watermark = readWatermark(c);
  if (!watermark) return watermark.error();
  if (*watermark) {
    loaded.watermark = **watermark;
  } else {
    auto last = lastOutboxId(c);
    if (!last) return last.error();
    loaded.watermark = *last;
    auto written = c.execute("INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?, ?)",
                             {json::value(kWatermarkKey), json::value(std::to_string(*last))});
    if (!written) return written.error();
  }
  auto rows = rowsAfter(c, loaded.watermark);
  if (!rows) return rows.error();
  loaded.rows = std::move(*rows);
  return loaded;
}

}  // namespace

Result<std::int64_t> storedWatermark(Connection& c) {
  auto watermark = readWatermark(c);
  if (!watermark) return watermark.error();
  return watermark->value_or(0);
}

Result<StoredCatalog> loadCatalog(Connection& c, const std::function<std::int64_t()>& newId) {
  // One transaction, so that the document, its watermark and the rows after it agree.
  if (auto begun = c.execute("BEGIN IMMEDIATE"); !begun) return begun.error();
  auto loaded = readAll(c);
  if (loaded) {
    if (auto committed = c.execute("COMMIT"); !committed) loaded = committed.error();
  }
  if (!loaded) {
    (void)c.execute("ROLLBACK");
    return loaded.error();
  }
  StoredCatalog stored{completeCatalog(std::move(loaded->document))};
  stored.journaled = loaded->rows.empty() ? loaded->watermark : loaded->rows.back().id;
  stored.replayed = loaded->rows.size();
  replayJournal(stored.document, loaded->rows, newId);
  // A document saved without its summary (by an earlier version) gets one now, so that the next
  // start shows home before reading it; with rows laid over it, the next write-back stores one.
  if (loaded->rows.empty())
    if (auto known = readStoredSummary(c); known && !*known)
      (void)saveSummaryIn(c, CatalogSummary::of(stored.document), loaded->watermark);
  c.releaseMemory();
  return stored;
}

void replayJournal(json::object& document, std::span<const JournalRow> rows,
                   const std::function<std::int64_t()>& newId) {
  if (rows.empty()) return;
  std::vector<WaitingChange> changes;
  changes.reserve(rows.size());
  for (const auto& row : rows) changes.push_back(row.change);
  // List by list, in place: the document is never copied, only its touched lists rebuilt.
  static const json::array kNoLocalRecords;
  for (const auto& [name, type] : kMergedLists) {
    auto& list = document[name];
    if (!list.is_array()) list = json::array();
    list = mergeList(std::move(list.get_array()), kNoLocalRecords, changes, type);
  }
  ListEdits edits(document);
  for (const auto& row : rows)
    if (row.change.entityType == "eleve" && row.change.action != "DELETE")
      linkSocialCase(edits, parsePayload(row.change.payload), newId);
}

Result<void> saveCatalogIn(Connection& c, std::string_view text, std::int64_t watermark,
                           const CatalogSummary& summary) {
  auto save = c.prepare("INSERT OR REPLACE INTO catalog (key, payload) VALUES ('main', ?)");
  if (!save) return save.error();
  if (auto bound = save->bindBorrowedText(1, text); !bound) return bound;
  if (auto stepped = save->step(); !stepped) return stepped.error();
  if (auto saved = saveSummaryIn(c, summary, watermark); !saved) return saved;
  return c.execute("INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?, ?)",
                   {json::value(kWatermarkKey), json::value(std::to_string(watermark))});
}

Result<std::optional<CatalogSummary>> readStoredSummary(Connection& c) {
  auto select = c.prepare("SELECT value FROM schema_meta WHERE key = ?");
  if (!select) return select.error();
  if (auto bound = select->bind(1, json::value(kSummaryKey)); !bound) return bound.error();
  auto found = select->step();
  if (!found) return found.error();
  if (!*found) return std::optional<CatalogSummary>();
  boost::system::error_code ec;
  const auto parsed = json::parse(select->columnText(0), ec);
  if (ec || !parsed.is_object()) return std::optional<CatalogSummary>();
  const auto stamp = fields::integerOr0(parsed.get_object().if_contains("watermark"));
  auto watermark = readWatermark(c);
  if (!watermark) return watermark.error();
  if (!*watermark || **watermark != stamp) return std::optional<CatalogSummary>();
  auto after = c.select("SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE id > ?) AS later",
                        {json::value(stamp)});
  if (!after) return after.error();
  if (!after->empty() && fields::integerOr0(after->front(), "later") != 0)
    return std::optional<CatalogSummary>();
  return CatalogSummary::fromJson(parsed);
}

}  // namespace orp::store
