/*
 * Draws the sign-in page from a LoginState and turns the submitted form into a stored session.
 * Field events are copied into the state, and rendering writes that state back into the inputs, so
 * what was typed survives a redraw. A submit launches signIn(), which finds the device id, calls
 * the API, builds the session record and stores it, then yields a sentence to show or nothing.
 * signIn() works on copies and on the services, because the screen may be destroyed while it
 * waits; the callback given to launch() brings the result back into the state.
 */
#include "shell/login_screen.hpp"

#include "api/settings.hpp"
#include "core/json_fields.hpp"
#include "session/credential_store.hpp"
#include "shell/boot.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "widgets/icons.hpp"

namespace orp::shell {

namespace json = boost::json;
using web::Html;

// A field that is missing or has another JSON type leaves its part of the state as it was. An
// event that carries just "email" therefore keeps the password and the checkbox value already
// held.
void readLoginFields(LoginState& state, const json::object& fields) {
  if (const auto* v = fields.if_contains("email"); v && v->is_string())
    state.identifier = std::string(v->as_string());
  if (const auto* v = fields.if_contains("password"); v && v->is_string())
    state.password = std::string(v->as_string());
  if (const auto* v = fields.if_contains("remember"); v && v->is_bool())
    state.remember = v->as_bool();
}

// The identifier goes under the key "email" even when it is a phone number, which the form's label
// allows.
json::object loginRequestBody(const LoginState& state, std::string_view deviceUuid) {
  return {{"email", state.identifier},
          {"password", state.password},
          {"device_uuid", deviceUuid},
          {"device_name", kDeviceName},
          {"remember", state.remember}};
}

namespace {

// Falls back in two cases: no branding has arrived, or the member's text is empty. A branding
// object with a logo but an empty slogan thus shows its own logo beside the default slogan.
std::string brandingText(const LoginState& state, std::string_view key, std::string_view fallback) {
  if (state.branding) {
    auto text = fields::text(*state.branding, key);
    if (!text.empty()) return text;
  }
  return std::string(fallback);
}

// Written twice in the page, hence the id parameter: element ids must differ. The link has an
// action besides its href, and LoginScreen::onAction() answers that action with an effect that
// opens the web address externally.
void writeDiscoverLink(Html& h, const char* id, const char* cssClass, bool withIcon,
                       std::string_view label) {
  h.open("a", {{"href", web::Url::route(kDiscoverPath)},
               {"class", cssClass},
               {"id", id},
               {"rel", "noopener noreferrer"},
               {"data-action", kDiscoverAction}});
  if (withIcon) widgets::writeIcon(h, "compass");
  h.element("span", label);
  h.close("a");
}

void writeHeader(Html& h, const LoginState& state) {
  const auto appName = brandingText(state, "app_name", session::kDefaultAppName);
  h.open("header", {{"class", "orp-auth-topbar"}});
  h.open("div", {{"class", "orp-auth-row"}});
  h.open("div", {{"class", "orp-auth-brand"}});
  h.open("div", {{"class", "orp-logo-tile"}});
  // The logo has no default: until branding supplies an address, the image is written with an
  // empty one.
  writeImage(h, brandingText(state, "logo_url", ""), appName);
  h.close("div");
  h.open("div", {{"class", "orp-auth-brand-text"}});
  h.element("strong", appName);
  h.element("span", brandingText(state, "slogan", session::kDefaultSlogan));
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-auth-links"}});
  writeDiscoverLink(h, "discover-top", "orp-discover-link", true, "Découvrir");
  h.element("span", {{"class", "orp-parent-link"}}, "Version Desktop");
  h.close("div");
  h.close("div");
  h.close("header");
}

// Takes no state, so this half of the page stays the same whatever the branding or the sign-in
// result.
void writeCopy(Html& h) {
  h.open("section", {{"class", "orp-auth-copy"}});
  h.open("span", {{"class", "orp-auth-pill"}});
  h.element("span", {{"class", "orp-dot"}}, "");
  h.text("Application Desktop");
  h.close("span");
  h.open("h1", {});
  h.text("Pilotez votre école avec une interface ");
  h.element("span", {{"class", "orp-accent"}}, "claire et moderne.");
  h.close("h1");
  h.element("p",
            "Après connexion, choisissez l’année scolaire. Les élèves, la caisse, les résultats "
            "et le personnel sont ensuite chargés pour cette session, comme sur la version Web.");
  h.open("div", {{"class", "orp-auth-features"}});
  struct Tile {
    const char* icon;
    const char* title;
    const char* text;
  };
  for (const Tile& tile : {Tile{"database", "Offline", "Travail local SQLite sans Internet"},
                           Tile{"arrows-circular", "Sync", "Push / pull vers Laravel"},
                           Tile{"monitor", "Pro", "Même design que ORP Tamuri Web"}}) {
    h.open("div", {{"class", "orp-auth-feature"}});
    h.open("span", {{"class", "orp-auth-feature-icon"}});
    widgets::writeIcon(h, tile.icon);
    h.close("span");
    h.element("strong", tile.title);
    h.element("span", tile.text);
    h.close("div");
  }
  h.close("div");
  h.close("section");
}

// Notices come above the form: the keyring one depends on the flag, the error one on state.error,
// and both can show together. The input names "email", "password" and "remember" are the keys
// readLoginFields() looks for, so a renamed input would silently stop reaching the state.
void writeCard(Html& h, const LoginState& state, bool keyringUnavailable) {
  h.open("section", {{"class", "orp-login-card"}, {"id", "login-card"}});
  h.open("div", {{"class", "orp-login-head"}});
  h.element("h2", "Connexion");
  h.element("p", "Connectez-vous à votre espace de gestion scolaire.");
  if (keyringUnavailable)
    h.element("div", {{"class", "orp-keyring-notice"}, {"id", "login-keyring"}, {"role", "status"}},
              session::kKeyringUnavailableMessage);
  if (state.error)
    h.element("div", {{"class", "orp-alert"}, {"id", "login-error"}, {"role", "alert"}},
              *state.error);
  h.close("div");

  h.open("form",
         {{"class", "orp-login-form"}, {"id", "login-form"}, {"data-submit", kLoginSubmitAction}});
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Email ou téléphone");
  // The value comes from the state, since the form is built anew at each render; without it a
  // redraw, such as the one after branding arrives, would write an empty field.
  h.empty("input", {{"type", "text"},
                    {"id", "login-email"},
                    {"name", "email"},
                    {"value", state.identifier},
                    {"autocomplete", "username"},
                    {"required", true},
                    {"data-input", kLoginFieldAction}});
  h.close("label");
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Mot de passe");
  h.empty("input", {{"type", "password"},
                    {"id", "login-password"},
                    {"name", "password"},
                    {"value", state.password},
                    {"autocomplete", "current-password"},
                    {"required", true},
                    {"data-input", kLoginFieldAction}});
  h.close("label");
  h.open("label", {{"class", "orp-check"}});
  h.empty("input", {{"type", "checkbox"},
                    {"id", "login-remember"},
                    {"name", "remember"},
                    {"checked", state.remember},
                    {"data-change", kLoginFieldAction}});
  h.element("span", "Se souvenir de moi");
  h.close("label");
  // The disabled button is the visible half of the protection against a double submit; submit()
  // checks busy as well, for an event already on its way when the button changes.
  h.element("button",
            {{"type", "submit"},
             {"class", "orp-button primary wide"},
             {"id", "login-submit"},
             {"disabled", state.busy}},
            state.busy ? "Connexion..." : "Se connecter");
  h.close("form");

  h.open("div", {{"class", "orp-login-foot"}});
  h.element("p", "La première connexion Desktop nécessite Internet.");
  writeDiscoverLink(h, "discover-bottom", "orp-button soft wide", false, "Découvrir ORP Tamuri");
  h.close("div");
  h.close("section");
}

}  // namespace

Html renderLoginScreen(const LoginState& state, bool keyringUnavailable) {
  Html h;
  h.open("div", {{"class", "orp-auth-shell"}, {"id", "login-screen"}});
  writeHeader(h, state);
  h.open("main", {{"class", "orp-auth-main"}});
  writeCopy(h);
  writeCard(h, state, keyringUnavailable);
  h.close("main");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// The same user of the same school: the year chosen before stays chosen.
void keepYearOfSameAccount(const session::SessionRecord& previous, session::SessionRecord& next) {
  // Without a year object in the old record there is nothing to carry over, and the new record
  // stays as the login answer made it.
  const auto* year = previous.if_contains("year");
  if (!year || !year->is_object()) return;
  for (const char* object : {"user", "school"}) {
    // Both ids must be present and equal; an empty id counts as a mismatch, so two records that
    // lack one are not taken for the same account. For example, user 7 moving from school 2 to
    // school 3 passes the first round and fails the second, and the old year is not copied.
    const auto before = sessionText(&previous, object, "id");
    if (before.empty() || before != sessionText(&next, object, "id")) return;
  }
  next["year"] = *year;
}

// Signs in and stores the session; the French sentence to show when it did not work.
Task<std::optional<std::string>> signIn(Services& s, api::LoginRequest request,
                                        std::optional<json::object> branding) {
  // The device id is needed both in the request and in the record, so a failure here ends the
  // sign-in before any network call.
  auto device = session::deviceId(*s.prefs);
  if (!device) co_return std::string(kLoginUnusableMessage);
  // submit() leaves this member empty; it is filled here, before the request is moved into the
  // call.
  request.deviceUuid = *device;
  auto answer = co_await s.api.login(std::move(request));
  if (!answer) co_return answer.error().message;
  auto record = session::sessionFromLogin(answer->answer, branding, *device, s.sessions->nowIso());
  if (!record) co_return record.error().message;
  // Signing in again after the token was lost goes back to the same year: the local data and
  // the waiting changes are that year's.
  if (s.sessions->needsSignIn()) keepYearOfSameAccount(*s.sessions->session(), *record);
  // Success is reported after the store has accepted the record, so a sign-in that the server
  // granted but that could not be stored still shows an error.
  if (auto stored = co_await s.sessions->setSession(std::move(*record)); !stored)
    co_return std::string(kLoginUnusableMessage);
  // No redirect is asked for here: once the session is usable, loginGuard() answers with the year
  // selection or home, unless signInAsked is set.
  co_return std::nullopt;
}

}  // namespace

Html LoginScreen::render(ScreenContext& ctx) {
  return renderLoginScreen(state_, ctx.services().sessions->keyringUnavailable());
}

// The form can be used before the answer comes. A failed request leaves the branding empty and the
// defaults in place, without an error on the page; launch() skips the callback if the screen has
// been left.
void LoginScreen::entered(ScreenContext& ctx) {
  state_.brandingRequested = true;
  launch(ctx, ctx.services().api.branding(), [this](auto branding) {
    if (branding) state_.branding = std::move(*branding);
  });
}

bool LoginScreen::onAction(const web::PageEvent& event, ScreenContext& ctx,
                           std::vector<web::Effect>& effects) {
  if (event.action == kLoginFieldAction) {
    readLoginFields(state_, event.fields);
  } else if (event.action == kLoginSubmitAction) {
    submit(event.fields, ctx);
  } else if (event.action == kDiscoverAction) {
    effects.push_back(web::Effect::openExternal(api::webBaseUrl() + kDiscoverPath));
  } else {
    return false;
  }
  return true;
}

// Reads the submitted fields first, so the checks below see the form as it was sent even if no
// field event came before.
void LoginScreen::submit(const json::object& fields, ScreenContext& ctx) {
  readLoginFields(state_, fields);
  // Empty values return without a message here; both inputs are marked required, which makes the
  // browser prompt for them.
  if (state_.busy || state_.identifier.empty() || state_.password.empty()) return;
  state_.error.reset();
  // Checked before busy is set, so this early return leaves the button enabled for another try.
  if (!ctx.online()) {
    state_.error = kLoginOfflineMessage;
    return;
  }
  state_.busy = true;
  // The values are copied because signIn() outlives this call and must not read the screen's
  // state. The empty string holds the place of the device id.
  api::LoginRequest request{state_.identifier, state_.password, "", state_.remember};
  launch(ctx, signIn(ctx.services(), std::move(request), state_.branding),
         [this](std::optional<std::string> error) {
           // Runs after success and failure alike. If busy stayed set, submit() would turn down
           // further attempts; an empty error leaves no alert in the card.
           state_.busy = false;
           state_.error = std::move(error);
         });
}

}  // namespace orp::shell
