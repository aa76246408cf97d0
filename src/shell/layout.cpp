/*
 * Draws the frame around a signed-in screen: sidebar, top bar, keyring notice, content and
 * overlays. renderShell reads the branding once and passes it with the LayoutView to the writers,
 * which append to one Html object in page order. All of it is computed from the view, and nothing
 * is remembered between calls. Links carry routes, while buttons carry a data-action name that the
 * page's event handling has to recognise.
 */
#include "shell/layout.hpp"

#include "session/credential_store.hpp"
#include "session/permissions.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "widgets/icons.hpp"

namespace orp::shell {

using web::Html;
using web::Url;

// The first matching state wins: offline, then the last error, then waiting changes, then a
// running sync. Online with 3 changes during a push, the line therefore reads "3 opérations en
// attente" and the running text appears only when nothing is waiting. An error is not shown while
// offline.
std::string statusLine(const SyncDisplay& sync) {
  const auto n = std::to_string(sync.pending);
  if (!sync.online) {
    if (sync.pending > 0) return "🟠 Hors ligne — " + n + " modifications en attente";
    return "🔴 Hors ligne — Vous pouvez continuer à travailler";
  }
  if (sync.lastError) return "🔴 " + *sync.lastError;
  if (sync.pending > 0)
    return "🟠 " + n + " opération" + (sync.pending > 1 ? "s" : "") + " en attente";
  if (syncRunning(sync)) return "🔵 Synchronisation en cours…";
  return "🟢 En ligne — Synchronisé";
}

// Depends on the count alone, so a pull with nothing waiting shows no button, and an offline user
// with waiting changes still sees it.
bool syncButtonShown(const SyncDisplay& sync) {
  return sync.pending > 0;
}

// Only pushing and pulling count as running; any other phase, a failed one included, does not.
bool syncRunning(const SyncDisplay& sync) {
  return sync.phase == sync::Phase::Push || sync.phase == sync::Phase::Pull;
}

namespace {

// Everything except OpenWeb maps to the refresh action, so a new MenuAction needs its own case
// here. writeNavEntry calls this only when the action is not None.
const char* actionName(session::MenuAction action) {
  return action == session::MenuAction::OpenWeb ? kOpenWebAction : kRefreshAction;
}

// Builds an id from the title: ASCII letters are lowered, digits kept, and each run of other bytes
// becomes one dash. "Élèves" gives "nav-l-ves", since the two bytes of "É" fall after the dash of
// the prefix and those of "è" share one. Changing a title changes its id, and titles that reduce
// to the same text would share one.
std::string rowId(std::string_view title) {
  std::string id = "nav-";
  for (unsigned char c : title) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      id += static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z')
      id += static_cast<char>(c - 'A' + 'a');
    else if (id.back() != '-')
      id += '-';
  }
  return id;
}

// An entry with an action becomes a button, any other a link. When the sidebar is collapsed the
// visible title is dropped, and aria-label still names the entry.
void writeNavEntry(Html& h, const session::MenuEntry& entry, const LayoutView& view) {
  const bool expanded = !view.sidebarCollapsed;
  if (entry.action != session::MenuAction::None) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-nav-link"},
                      {"id", rowId(entry.title)},
                      {"title", entry.title},
                      {"aria-label", entry.title},
                      {"data-action", actionName(entry.action)}});
  } else {
    const std::string_view path = entry.path.empty() ? std::string_view("/home") : entry.path;
    // The match is exact: a screen whose pattern is longer than the entry's path does not mark
    // that entry as active.
    const bool active = path == view.currentPattern;
    h.open("a", {{"href", Url::route(path)},
                 {"class", active ? "orp-nav-link active" : "orp-nav-link"},
                 {"id", rowId(entry.title)},
                 {"aria-label", entry.title},
                 {"aria-current", active ? "page" : "false"}});
  }
  h.open("span", {{"class", "orp-nav-icon"}});
  widgets::writeIcon(h, entry.icon);
  h.close("span");
  if (expanded) h.element("span", {{"class", "orp-nav-title"}}, entry.title);
  // The closing tag must match the one opened above, so the same test on the action is repeated.
  h.close(entry.action != session::MenuAction::None ? web::Literal("button") : web::Literal("a"));
}

// Collapsing removes the texts, the group headings and the year link, but keeps the logos and the
// entry icons. The year can still be changed then through the top bar.
void writeSidebar(Html& h, const LayoutView& view, const session::Branding& branding) {
  const auto* s = view.session;
  const bool expanded = !view.sidebarCollapsed;
  h.open("aside", {{"class", "sidebar-container orp-sidebar"}, {"id", "sidebar"}});

  h.open("div", {{"class", "orp-sidebar-brand"}});
  h.open("div", {{"class", "orp-logo-tile"}});
  writeImage(h, branding.logoUrl, branding.appName);
  h.close("div");
  if (expanded) h.element("strong", {{"class", "orp-sidebar-app"}}, branding.appName);
  h.close("div");

  h.open("div", {{"class", "orp-sidebar-school"}});
  h.open("div", {{"class", "orp-school-logo"}});
  writeImage(h, branding.schoolLogoUrl, sessionText(s, "school", "designation"));
  h.close("div");
  if (expanded) {
    auto designation = sessionText(s, "school", "designation");
    // The line under the school's name is the address, else the description, else a fixed
    // sentence, so it is never empty.
    auto line = sessionText(s, "school", "adresse");
    if (line.empty()) line = sessionText(s, "school", "description");
    if (line.empty()) line = "Configuration et gestion de votre école.";
    auto year = yearLabel(s);
    h.open("div", {{"class", "orp-sidebar-school-text"}});
    h.element("strong", {{"class", "orp-school-name"}},
              designation.empty() ? "École" : designation);
    h.element("span", {{"class", "orp-school-line"}}, line);
    h.open("a", {{"class", "orp-year-pill"},
                 {"id", "sidebar-year"},
                 {"href", Url::route("/annee-scolaire")}});
    widgets::writeIcon(h, "calendar");
    h.element("span", year.empty() ? "Année non définie" : year);
    h.close("a");
    h.close("div");
  }
  h.close("div");

  h.open("nav", {{"class", "orp-sidebar-nav"}, {"aria-label", "Menu principal"}});
  // visibleMenu has already chosen the entries for this session, so the number beside each heading
  // counts what the user sees, not the full menu.
  for (const auto& group : session::visibleMenu(s)) {
    h.open("div", {{"class", "orp-nav-group"}});
    if (expanded) {
      h.open("div", {{"class", "orp-nav-group-head"}});
      h.element("span", group.label);
      h.element("span", {{"class", "orp-nav-count"}}, std::to_string(group.items.size()));
      h.close("div");
    }
    for (const auto& entry : group.items) writeNavEntry(h, entry, view);
    h.close("div");
  }
  h.close("nav");
  h.close("aside");
}

void writeStatusBlock(Html& h, const LayoutView& view) {
  // Computed once, so the visible text and the tooltip cannot disagree.
  const auto line = statusLine(view.sync);
  h.open("div", {{"class", "orp-sync-status"}, {"id", "sync-status"}});
  // The line opens the list of local changes, where the count and the error are explained.
  h.open("a", {{"class", "orp-status-line"},
               {"id", "status-line"},
               {"href", Url::route("/synchronisation")},
               {"title", line + " — voir les modifications locales"}});
  h.text(line);
  h.close("a");
  h.element("div", {{"class", "orp-status-last"}, {"id", "status-last-sync"}}, view.lastSyncText);
  h.close("div");
}

// Writes nothing when no change is waiting. During a run the label and class change but the button
// is not disabled, so kSyncAction can still arrive while a sync is under way.
void writeSyncButton(Html& h, const SyncDisplay& sync) {
  if (!syncButtonShown(sync)) return;
  const bool running = syncRunning(sync);
  h.open("button", {{"type", "button"},
                    {"class", running ? "orp-sync-button running" : "orp-sync-button"},
                    {"id", "sync-button"},
                    {"title", running ? "En cours…" : "Synchroniser"},
                    {"data-action", kSyncAction}});
  widgets::writeIcon(h, "arrows-circular");
  h.element("span", running ? "En cours…" : "Synchroniser");
  h.close("button");
}

void writeAccount(Html& h, const LayoutView& view) {
  const auto name = sessionText(view.session, "user", "name");
  h.open("div", {{"class", "orp-account-pill"}, {"id", "account"}});
  // The initials are hidden from screen readers because the full name follows in the next element.
  h.element("span", {{"class", "orp-avatar"}, {"aria-hidden", "true"}}, session::initials(name));
  h.element("span", {{"class", "orp-account-name"}, {"title", name}}, name);
  h.open("button", {{"type", "button"},
                    {"class", "orp-logout"},
                    {"id", "logout-button"},
                    {"data-action", kLogoutAction}});
  h.text("Déconnexion");
  h.close("button");
  h.close("div");
}

// Unlike the sidebar, the top bar does not depend on sidebarCollapsed, so the button that toggles
// the menu stays on the page in both states.
void writeTopbar(Html& h, const LayoutView& view, const session::Branding& branding) {
  h.open("header", {{"class", "orp-topbar"}, {"id", "topbar"}});
  h.open("div", {{"class", "orp-topbar-left"}});
  h.open("button", {{"type", "button"},
                    {"class", "orp-menu-button"},
                    {"id", "menu-toggle"},
                    {"aria-label", "Réduire le menu"},
                    {"data-action", kToggleSidebarAction}});
  widgets::writeIcon(h, "menu-lines");
  h.close("button");
  h.open("div", {{"class", "orp-logo-tile small"}});
  writeImage(h, branding.logoUrl, branding.appName);
  h.close("div");
  h.open("div", {{"class", "orp-topbar-brand"}});
  h.element("strong", {{"title", branding.appName}}, branding.appName);
  h.element("span", {{"title", branding.slogan}}, branding.slogan);
  h.close("div");
  h.close("div");

  h.open("div", {{"class", "orp-topbar-actions"}});
  writeStatusBlock(h, view);
  writeSyncButton(h, view.sync);
  h.open(
      "a",
      {{"class", "orp-pill-link"}, {"id", "change-year"}, {"href", Url::route("/annee-scolaire")}});
  widgets::writeIcon(h, "shuffle");
  h.element("span", "Changer année");
  h.close("a");
  writeAccount(h, view);
  h.close("div");
  h.close("header");
}

}  // namespace

Html renderShell(const LayoutView& view, const Html& content, const Html& overlays) {
  // Read once and shared, so the sidebar and the top bar show the same name and logo.
  const auto branding = session::brandingOf(view.session);
  Html h;
  // The class on the root and the texts left out by writeSidebar both follow sidebarCollapsed, so
  // the two change in the same render.
  h.open("div", {{"class", view.sidebarCollapsed ? "orp-app-shell collapsed" : "orp-app-shell"},
                 {"id", "app-shell"}});
  writeSidebar(h, view, branding);
  h.open("div", {{"class", "orp-main"}});
  writeTopbar(h, view, branding);
  if (view.keyringUnavailable)
    h.element("div",
              {{"class", "orp-keyring-notice bar"}, {"id", "keyring-notice"}, {"role", "status"}},
              session::kKeyringUnavailableMessage);
  // Focusable from the script only: a new screen whose focus was lost starts here.
  h.open("main", {{"class", "orp-content"}, {"id", "content"}, {"tabindex", "-1"}});
  h.append(content);
  h.close("main");
  h.close("div");
  // Overlays go after the main column but inside the shell, so they are not part of the focusable
  // content area.
  h.append(overlays);
  h.close("div");
  return h;
}

}  // namespace orp::shell
