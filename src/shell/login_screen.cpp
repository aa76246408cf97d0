#include "shell/login_screen.hpp"

#include "core/json_fields.hpp"
#include "shell/icons.hpp"
#include "shell/images.hpp"

namespace orp::shell {

namespace json = boost::json;
using web::Html;

void readLoginFields(LoginState& state, const json::object& fields) {
  if (const auto* v = fields.if_contains("email"); v && v->is_string())
    state.identifier = std::string(v->as_string());
  if (const auto* v = fields.if_contains("password"); v && v->is_string())
    state.password = std::string(v->as_string());
  if (const auto* v = fields.if_contains("remember"); v && v->is_bool())
    state.remember = v->as_bool();
}

json::object loginRequestBody(const LoginState& state, std::string_view deviceUuid) {
  return {{"email", state.identifier},
          {"password", state.password},
          {"device_uuid", deviceUuid},
          {"device_name", kDeviceName},
          {"remember", state.remember}};
}

namespace {

json::value memberOrNull(const json::object& answer, std::string_view key) {
  const auto* v = answer.if_contains(key);
  return v ? *v : json::value(nullptr);
}

json::object defaultBranding() {
  return {{"app_name", session::kDefaultAppName},
          {"slogan", session::kDefaultSlogan},
          {"logo_url", ""}};
}

}  // namespace

Result<session::SessionRecord> sessionFromLogin(const json::object& answer,
                                                const std::optional<json::object>& fetched,
                                                std::string_view localDeviceUuid,
                                                std::string_view nowIso) {
  const auto* device = answer.if_contains("device");
  if (!device || !device->is_object()) return makeError(kLoginUnusableMessage);
  const auto* token = answer.if_contains("token");
  if (token && !token->is_string() && !token->is_null()) return makeError(kLoginUnusableMessage);

  json::value branding;
  if (const auto* b = answer.if_contains("branding"); b && b->is_object())
    branding = *b;
  else if (fetched)
    branding = *fetched;
  else
    branding = defaultBranding();

  std::string deviceUuid = fields::text(device->as_object(), "uuid");
  if (deviceUuid.empty()) deviceUuid = std::string(localDeviceUuid);

  const auto* years = answer.if_contains("years");
  session::SessionRecord record;
  record["token"] = token && token->is_string() ? token->as_string() : json::string();
  record["user"] = memberOrNull(answer, "user");
  record["school"] = memberOrNull(answer, "school");
  record["branding"] = std::move(branding);
  record["year"] = nullptr;
  record["years"] = years && years->is_array() ? *years : json::value(json::array());
  record["deviceUuid"] = deviceUuid;
  record["authenticatedAt"] = nowIso;
  return record;
}

namespace {

std::string brandingText(const LoginState& state, std::string_view key, std::string_view fallback) {
  if (state.branding) {
    auto text = fields::text(*state.branding, key);
    if (!text.empty()) return text;
  }
  return std::string(fallback);
}

void writeDiscoverLink(Html& h, const char* id, const char* cssClass, bool withIcon,
                       std::string_view label) {
  h.open("a", {{"href", web::Url::route(kDiscoverPath)},
               {"class", cssClass},
               {"id", id},
               {"rel", "noopener noreferrer"},
               {"data-action", kDiscoverAction}});
  if (withIcon) writeIcon(h, "compass");
  h.element("span", label);
  h.close("a");
}

void writeHeader(Html& h, const LoginState& state) {
  const auto appName = brandingText(state, "app_name", session::kDefaultAppName);
  h.open("header", {{"class", "orp-auth-topbar"}});
  h.open("div", {{"class", "orp-auth-row"}});
  h.open("div", {{"class", "orp-auth-brand"}});
  h.open("div", {{"class", "orp-logo-tile"}});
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
    writeIcon(h, tile.icon);
    h.close("span");
    h.element("strong", tile.title);
    h.element("span", tile.text);
    h.close("div");
  }
  h.close("div");
  h.close("section");
}

void writeCard(Html& h, const LoginState& state) {
  h.open("section", {{"class", "orp-login-card"}, {"id", "login-card"}});
  h.open("div", {{"class", "orp-login-head"}});
  h.element("h2", "Connexion");
  h.element("p", "Connectez-vous à votre espace de gestion scolaire.");
  if (state.error)
    h.element("div", {{"class", "orp-alert"}, {"id", "login-error"}, {"role", "alert"}},
              *state.error);
  h.close("div");

  h.open("form",
         {{"class", "orp-login-form"}, {"id", "login-form"}, {"data-submit", kLoginSubmitAction}});
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Email ou téléphone");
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

Html renderLoginScreen(const LoginState& state) {
  Html h;
  h.open("div", {{"class", "orp-auth-shell"}, {"id", "login-screen"}});
  writeHeader(h, state);
  h.open("main", {{"class", "orp-auth-main"}});
  writeCopy(h);
  writeCard(h, state);
  h.close("main");
  h.close("div");
  return h;
}

}  // namespace orp::shell
