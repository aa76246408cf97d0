/*
 * Shows the changes held in this device's outbox and handles the filters, pager, manual sync and
 * exports around them. Actions edit the one shared filter and call reload, which reads a page in
 * the background; render draws only from the last page read, the last read error and the busy
 * flags, so it never waits for the store. Entering the screen starts following the sync state and
 * then does the first read, and later moves of that state trigger the same reload. Exports read
 * the outbox again with a copy of the filter, leaving the listing as it is.
 */
#include "shell/local_changes_screen.hpp"

#include "print/exports.hpp"
#include "session/identity.hpp"
#include "shell/boot.hpp"
#include "shell/local_changes.hpp"
#include "store/ids.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace orp::shell {

using web::Html;

namespace {

// Used both in place of the table when a page cannot be read and as the alert when an export
// cannot.
constexpr const char* kReadFailure =
    "Impossible de lire les modifications enregistrées sur cet appareil. Réessayez.";
constexpr const char* kNothingToExport = "Aucune donnée disponible pour l’exportation.";

// The label is the plural shown on the counters; the state filter and the rows take their singular
// wording from stateLabel instead.
struct StateChoice {
  std::string_view status;
  std::string_view label;
};
// The order here is the order of the counters and of the filter's options. Each status is compared
// with the rows' syncStatus and also ends up in CSS classes and element ids, so changing one
// touches all of these.
constexpr StateChoice kStates[] = {
    {"pending", "En attente"}, {"failed", "Refusées"}, {"synced", "Envoyées"}};

// An empty status is accepted because it stands for every state: the first option of the select
// and a click on the active counter both send it.
bool knownState(std::string_view status) {
  return status.empty() || std::any_of(std::begin(kStates), std::end(kStates),
                                       [&](const auto& s) { return s.status == status; });
}

// Checks against the same list that fills the select, so a kind added to changeKinds is accepted
// here without further work. Empty means every kind.
bool knownKind(std::string_view type) {
  const auto& kinds = changeKinds();
  return type.empty() || std::any_of(kinds.begin(), kinds.end(),
                                     [&](const auto& k) { return k.entityType == type; });
}

// Accepts only a whole decimal number of 1 or more: "3" gives 3, while "", "3x", "0" and an
// overflowing number give nothing. There is no upper bound here; reload later takes over the page
// number the store answers with.
std::optional<std::int64_t> pageOf(const web::PageEvent& event) {
  const auto text = event.arg("page");
  std::int64_t page = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // from_chars stops quietly at the first character that is not a digit, so the end must be
  // compared too, or "3x" would pass as 3.
  if (ec != std::errc() || end != text.data() + text.size() || page < 1) return std::nullopt;
  return page;
}

// Division rounded up, with at least one page: for a size of 20, 40 rows give 59 / 20 = 2, 41 give
// 60 / 20 = 3, and 0 rows give 0, raised to 1 so that the pager never reads "sur 0". The size must
// not be zero.
std::int64_t pageCount(const store::OutboxPage& page, std::int64_t size) {
  return std::max<std::int64_t>(1, (page.matching + size - 1) / size);
}

// French keeps the singular for zero, hence the test on more than one: "0 modification", "1
// modification", "2 modifications".
std::string countOf(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n > 1 ? many : one);
}

// Any status other than the first two falls through to the sent count, so a state added to kStates
// needs its own line here.
std::int64_t countFor(const store::OutboxCounts& counts, std::string_view status) {
  if (status == "pending") return counts.pending;
  if (status == "failed") return counts.failed;
  return counts.synced;
}

void writeCounts(Html& h, const store::OutboxCounts& counts, std::string_view selected) {
  h.open("div", {{"class", "orp-change-counts"}, {"id", "local-changes-counts"}});
  for (const auto& state : kStates) {
    // With no state selected the filter's status is empty, which matches no entry, so no counter
    // is marked active.
    const bool active = state.status == selected;
    std::string cls = "orp-change-count " + std::string(state.status);
    if (active) cls += " active";
    // A second click on the selected state shows every state again.
    h.open("button", {{"type", "button"},
                      {"class", cls},
                      {"id", "local-changes-count-" + std::string(state.status)},
                      {"aria-pressed", active ? "true" : "false"},
                      {"data-action", kLocalChangesStateAction},
                      {"data-arg-state", active ? std::string() : std::string(state.status)}});
    h.element("strong", std::to_string(countFor(counts, state.status)));
    h.element("span", state.label);
    if (state.status == "synced")
      h.element("small", "les " + std::to_string(store::kSentRowsShown) + " dernières");
    h.close("button");
  }
  h.close("div");
}

// Both selects sit in one form and trigger the same action, whose handler reads the fields "state"
// and "kind" together. Renaming either field here would make the handler see it as absent.
void writeFilters(Html& h, const store::OutboxFilter& filter) {
  h.open("form", {{"class", "orp-change-filters"}, {"id", "local-changes-filters"}});
  h.open("label", {{"class", "orp-field"}});
  h.element("span", {{"class", "orp-field-label"}}, "État");
  h.open("select", {{"name", "state"},
                    {"id", "local-changes-state"},
                    {"data-change", kLocalChangesFilterAction}});
  h.element("option", {{"value", ""}, {"selected", filter.syncStatus.empty()}}, "Tous les états");
  for (const auto& state : kStates)
    h.element("option", {{"value", state.status}, {"selected", filter.syncStatus == state.status}},
              stateLabel(state.status));
  h.close("select");
  h.close("label");

  h.open("label", {{"class", "orp-field"}});
  h.element("span", {{"class", "orp-field-label"}}, "Type");
  h.open(
      "select",
      {{"name", "kind"}, {"id", "local-changes-kind"}, {"data-change", kLocalChangesFilterAction}});
  h.element("option", {{"value", ""}, {"selected", filter.entityType.empty()}}, "Tous les types");
  for (const auto& kind : changeKinds())
    h.element("option",
              {{"value", kind.entityType}, {"selected", filter.entityType == kind.entityType}},
              kind.label);
  h.close("select");
  h.close("label");
  h.close("form");
}

// The session is handed down to describeChange, which decides from it whether a payment or an
// expense may be described to the signed-in user.
void writeRow(Html& h, const store::OutboxRow& row, const boost::json::object& catalog,
              const session::SessionRecord* session) {
  h.open("tr", {{"id", "change-" + std::to_string(row.id)},
                {"class", "orp-change-row " + row.syncStatus},
                {"data-operation", row.operationUuid}});
  h.element("td", {{"class", "orp-change-kind"}}, kindLabel(row.entityType));
  h.element("td", {{"class", "orp-change-what"}}, describeChange(row, catalog, session));
  h.element("td", {{"class", "orp-change-action"}}, actionLabel(row.action));
  h.element("td", {{"class", "orp-change-date"}}, session::formatDateTime(row.createdAt));
  h.open("td", {{"class", "orp-change-state-cell"}});
  h.element("span", {{"class", "orp-change-state " + row.syncStatus}}, stateLabel(row.syncStatus));
  // The stored error is shown only while the row is refused; a row in another state that still
  // carries one does not display it.
  if (row.syncStatus == "failed" && row.lastError)
    h.element("div", {{"class", "orp-change-error"}}, *row.lastError);
  h.close("td");
  h.element("td", {{"class", "orp-change-tries"}}, std::to_string(triesOf(row)));
  h.close("tr");
}

void writeTable(Html& h, const store::OutboxPage& page, const boost::json::object& catalog,
                const session::SessionRecord* session) {
  h.open("div", {{"class", "orp-change-table-wrap"}});
  h.open("table", {{"class", "orp-change-table"}, {"id", "local-changes-table"}});
  h.open("thead");
  h.open("tr");
  for (const auto title : {"Type", "Enregistrement", "Action", "Enregistrée le", "État", "Essais"})
    h.element("th", {{"scope", "col"}}, title);
  h.close("tr");
  h.close("thead");
  h.open("tbody");
  for (const auto& row : page.rows) writeRow(h, row, catalog, session);
  h.close("tbody");
  h.close("table");
  h.close("div");
}

// Works from the page number in the result, not the one requested. With 45 matching rows there are
// 3 pages: on page 3 the next button is disabled and its argument is held at 3, and on page 1 the
// previous one is held at 1.
void writePager(Html& h, const store::OutboxPage& page) {
  const auto pages = pageCount(page, kLocalChangesPageSize);
  h.open("nav",
         {{"class", "orp-change-pager"}, {"id", "local-changes-pager"}, {"aria-label", "Pages"}});
  h.element("span", {{"class", "orp-change-pager-text"}},
            "Page " + std::to_string(page.page) + " sur " + std::to_string(pages) + " · " +
                countOf(page.matching, "modification", "modifications"));
  h.open("button", {{"type", "button"},
                    {"class", "orp-button light"},
                    {"id", "local-changes-previous"},
                    {"disabled", page.page <= 1},
                    {"data-action", kLocalChangesPageAction},
                    {"data-arg-page", std::to_string(std::max<std::int64_t>(1, page.page - 1))}});
  widgets::writeIcon(h, "arrow-left");
  h.element("span", "Précédente");
  h.close("button");
  h.open("button", {{"type", "button"},
                    {"class", "orp-button light"},
                    {"id", "local-changes-next"},
                    {"disabled", page.page >= pages},
                    {"data-action", kLocalChangesPageAction},
                    {"data-arg-page", std::to_string(std::min(pages, page.page + 1))}});
  h.element("span", "Suivante");
  widgets::writeIcon(h, "arrow-right");
  h.close("button");
  h.close("nav");
}

}  // namespace

void LocalChangesScreen::entered(ScreenContext& ctx) {
  followSyncState(ctx);
  reload(ctx);
}

// A change recorded, a push or a refusal changes the listing: read it again when the waiting
// count or the phase of the sync moves.
void LocalChangesScreen::followSyncState(ScreenContext& ctx) {
  // Without the stores there is no sync state to follow, and the pointer must not be used.
  if (!ctx.services().ready()) return;
  const auto& now = ctx.services().syncState->value();
  // The current values are noted before subscribing, so a notification that repeats them does not
  // cause a second read right after the one made on entering.
  seenPending_ = now.pending;
  seenPhase_ = now.phase;
  syncSubscription_ =
      ctx.services().syncState->changed().subscribe([this, &ctx](const sync::SyncSnapshot& s) {
        // Snapshots that move neither the waiting count nor the phase are ignored, which spares a
        // read of the outbox for each of them.
        if (s.pending == seenPending_ && s.phase == seenPhase_) return;
        seenPending_ = s.pending;
        seenPhase_ = s.phase;
        reload(ctx);
      });
}

// Can be called again while an earlier read is still running; only the newest call may change what
// is shown.
void LocalChangesScreen::reload(ScreenContext& ctx) {
  if (!ctx.services().ready()) return;
  auto& outbox = *ctx.services().outbox;
  // Each read carries its own number. If the filter changes twice in a row, reads 4 and 5 may end
  // in either order: number 4 finds generation_ at 5 and is dropped, even when it ends last.
  const auto generation = ++generation_;
  launch(ctx, outbox.listPage(filter_), [this, generation](Result<store::OutboxPage> read) {
    if (generation != generation_) return;
    if (!read) {
      // The previous page is kept, so the counters still show its figures, but render puts the
      // error in place of the table.
      readError_ = kReadFailure;
      return;
    }
    readError_.reset();
    // The filter follows the page the store answered with, so that the next reload asks for the
    // one on display. The number is copied before the result is moved from.
    filter_.page = read->page;
    page_ = std::move(*read);
  });
}

// Every row the filter matches, read when asked, then sent to the page as a download.
void LocalChangesScreen::exportRows(ScreenContext& ctx, bool spreadsheet) {
  // A second click while the rows are read would download them twice.
  if (exporting_) return;
  // Set before the read starts; render disables both export buttons while it holds.
  exporting_ = true;
  auto everyRow = filter_;
  // Changed on the copy only: a page size of 0 asks for all the matching rows, while the listing
  // keeps its own size.
  everyRow.pageSize = 0;
  launch(ctx, ctx.services().outbox->listPage(std::move(everyRow)),
         [this, &ctx, spreadsheet](Result<store::OutboxPage> read) {
           // Cleared before the result is looked at, so a failed or empty export can be tried
           // again.
           exporting_ = false;
           if (!read) return ctx.emit(web::Effect::alert(kReadFailure));
           if (read->rows.empty()) return ctx.emit(web::Effect::alert(kNothingToExport));
           // The first ten characters of an ISO time are its date, as in 2025-03-09. It is the UTC
           // date, which can differ from the local one near midnight.
           const auto today = store::isoUtc(store::systemNowMs()).substr(0, 10);
           const auto& catalog = ctx.services().catalog->catalog();
           // The catalog and the session are those of the moment the rows arrive, not of the
           // click. The file goes out through emit because the action's own list of effects is
           // already gone by then.
           if (spreadsheet)
             ctx.emit(print::downloadXlsx(
                 "modifications-locales-" + today + ".xlsx",
                 {changesSheet(read->rows, catalog, ctx.services().session())}));
           else
             ctx.emit(
                 print::downloadCsv("modifications-locales-" + today + ".csv",
                                    changesCsvRows(read->rows, catalog, ctx.services().session())));
         });
}

// Returns true for each action of this screen, even when it is declined, because false would mean
// that the action belongs to another screen.
bool LocalChangesScreen::onAction(const web::PageEvent& event, ScreenContext& ctx,
                                  std::vector<web::Effect>& effects) {
  const auto& action = event.action;
  if (action == kLocalChangesFilterAction) {
    // Only the values the selects offer; anything else shows every state or kind.
    const auto state = event.field("state");
    const auto kind = event.field("kind");
    filter_.syncStatus = knownState(state) ? state : "";
    filter_.entityType = knownKind(kind) ? kind : "";
    // Another filter may match fewer rows, so the old page number no longer means anything.
    filter_.page = 1;
    reload(ctx);
    return true;
  }
  if (action == kLocalChangesStateAction) {
    // Empty when the active counter was clicked, which clears the state filter. The kind filter is
    // left as it was.
    const auto state = event.arg("state");
    filter_.syncStatus = knownState(state) ? state : "";
    filter_.page = 1;
    reload(ctx);
    return true;
  }
  if (action == kLocalChangesPageAction) {
    // An argument that is not a valid page leaves the listing untouched.
    if (auto page = pageOf(event)) {
      filter_.page = *page;
      reload(ctx);
    }
    return true;
  }
  if (action == kLocalChangesSyncAction) {
    // A click during a manual sync is taken as handled but starts nothing.
    if (!ctx.services().ready() || syncing_) return true;
    syncing_ = true;
    // The sync hands back no result here; its outcome is seen by reading the outbox again. Phase
    // changes on the way may already have caused reloads, and the generation number sorts out any
    // overlap.
    launch(ctx, ctx.services().engine->runManualSync(), [this, &ctx] {
      syncing_ = false;
      reload(ctx);
    });
    return true;
  }
  if (action == kLocalChangesExportAction || action == kLocalChangesXlsxAction) {
    if (ctx.services().ready()) exportRows(ctx, action == kLocalChangesXlsxAction);
    return true;
  }
  return false;
}

Html LocalChangesScreen::render(ScreenContext& ctx) {
  Html h;
  h.open("section", {{"class", "orp-local-changes"}, {"id", "local-changes"}});
  h.open("header", {{"class", "orp-local-changes-head"}});
  h.open("div");
  h.element("h1", "Modifications locales");
  h.element("p",
            "Ce qui a été enregistré sur cet appareil et où en est son envoi au serveur de "
            "l’école. Une modification refusée reste ici jusqu’à ce que le serveur l’accepte.");
  h.close("div");
  h.open("div", {{"class", "orp-local-changes-actions"}});
  // The flag covers a sync started from this button, and the phase one started elsewhere.
  // Readiness is tested first because the sync state may only be read once the services are ready.
  const bool running = syncing_ || (ctx.services().ready() &&
                                    (ctx.services().syncState->value().phase == sync::Phase::Push ||
                                     ctx.services().syncState->value().phase == sync::Phase::Pull));
  h.open("button", {{"type", "button"},
                    {"class", "orp-button primary"},
                    {"id", "local-changes-sync"},
                    {"disabled", running},
                    {"data-action", kLocalChangesSyncAction}});
  widgets::writeIcon(h, "arrows-circular");
  h.element("span", running ? "Synchronisation…" : "Synchroniser maintenant");
  h.close("button");
  for (const auto& [id, label, action] :
       {std::tuple{"local-changes-xlsx", "Exporter Excel", kLocalChangesXlsxAction},
        std::tuple{"local-changes-export", "Exporter CSV", kLocalChangesExportAction}}) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-button light"},
                      {"id", id},
                      {"disabled", exporting_},
                      {"data-action", action}});
    widgets::writeIcon(h, "download");
    h.element("span", label);
    h.close("button");
  }
  h.close("div");
  h.close("header");

  if (!ctx.online())
    h.element("p", {{"class", "orp-change-note"}, {"id", "local-changes-offline"}},
              "Hors ligne : la liste vient de cet appareil. Les modifications en attente "
              "partiront dès le retour de la connexion.");

  // Until the first page has been read the counters show zeros.
  writeCounts(h, page_ ? page_->counts : store::OutboxCounts{}, filter_.syncStatus);
  writeFilters(h, filter_);

  // The order matters: an error wins over an older page still held, and a missing page means that
  // the first read has not ended, which is not the same as an empty one.
  if (readError_) {
    h.element("div", {{"class", "orp-alert"}, {"role", "alert"}}, *readError_);
  } else if (!page_) {
    h.element("p", {{"class", "orp-change-empty"}}, "Lecture des modifications locales…");
  } else if (page_->rows.empty()) {
    // An empty result means that everything was sent only when no filter is set; otherwise the
    // text blames the filters.
    const bool filtered = !filter_.syncStatus.empty() || !filter_.entityType.empty();
    h.element("p", {{"class", "orp-change-empty"}, {"id", "local-changes-empty"}},
              filtered ? "Aucune modification ne correspond à ces filtres."
                       : "Aucune modification locale : tout ce qui a été enregistré ici a "
                         "été envoyé.");
  } else {
    // Stands in for the catalog when the services are not ready, so that the rows can still be
    // drawn from their own payloads.
    static const boost::json::object kNoCatalog;
    writeTable(h, *page_, ctx.services().ready() ? ctx.services().catalog->catalog() : kNoCatalog,
               ctx.services().session());
    writePager(h, *page_);
  }
  h.close("section");
  return h;
}

}  // namespace orp::shell
