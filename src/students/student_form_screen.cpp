/*
 * Draws the form that enrols or edits a student, keeps what is typed between renders, and saves it
 * to the catalog store. The free functions write the cards from a StudentFormView and change
 * nothing; StudentFormScreen owns the values and the camera and saving state that fill that view.
 * Actions that edit the form first merge the posted fields into values_, since the next render
 * draws from there. When editing, values_ is filled from the stored record once, the first time
 * the student is found. A save merges, validates, builds a record and hands it to an asynchronous
 * task, with revision_, saving_ and saved_ keeping one form from being saved twice.
 */
#include "students/student_form_screen.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog_cache.hpp"
#include "students/dossier_screen.hpp"
#include "students/photo.hpp"
#include "students/section_choice.hpp"
#include "students/social_cases.hpp"
#include "students/student_list.hpp"
#include "students/student_panels.hpp"
#include "widgets/form_controls.hpp"
#include "widgets/icons.hpp"
#include "widgets/page_head.hpp"

#include <algorithm>
#include <cstdio>

namespace orp::students {

using widgets::Choices;
using widgets::ControlOptions;
using widgets::writeSelect;
using widgets::writeTextInput;

using web::Html;
using web::Url;

namespace {

// A missing key reads as empty text. The result is a reference, either into the map or to the
// static string, so it must not be kept once the map entry may be removed.
const std::string& valueOf(const FormValues& values, std::string_view key) {
  static const std::string kEmpty;
  const auto it = values.find(key);
  return it == values.end() ? kEmpty : it->second;
}

// The fields share one change action, and the key travels with it as an argument; onAction reads
// it back from event.args to know which field changed.
ControlOptions field(std::string_view key, bool required = false) {
  return {.required = required, .changeAction = kFormFieldAction, .argKey = key};
}

// The name of a stored value its choices no longer offer: the catalog record's, else the name
// the student record carries.
std::string keptName(const StudentFormView& view, std::string_view key, const std::string& value) {
  // The lookups here search the full catalog lists, not the narrowed lists the form offers, so a
  // record left out of the choices can still be named.
  const catalog::Catalog c(view.catalog);
  const catalog::Id id(value);
  const auto nameIn = [&](const auto& records) {
    const auto found = records.find(id);
    return found ? found->name() : std::string();
  };
  // Falls back to the name written in the student's own record, read through the member function
  // passed in. A new student has no stored record, and the name then stays empty.
  const auto orStored = [&](std::string name, std::string (catalog::Student::*stored)() const) {
    if (name.empty() && view.stored) name = (catalog::Student(*view.stored).*stored)();
    return name;
  };
  // The case type has no fallback in the student record, so a type gone from the catalog comes
  // back without a name and keepingValue shows its id.
  if (key == "social_case_type_id") return nameIn(c.socialCaseTypes());
  if (key == "social_case_personnel_user_id")
    return orStored(nameIn(c.users()), &catalog::Student::socialCasePersonnel);
  if (key == "etat_id") return orStored(nameIn(c.etats()), &catalog::Student::etat);
  if (key == "section_id") return orStored(nameIn(c.sections()), &catalog::Student::section);
  if (key == "classe_id") return orStored(nameIn(c.classes()), &catalog::Student::className);
  if (key == "indice_id") return orStored(nameIn(c.indices()), &catalog::Student::indice);
  if (key == "option_id") return orStored(nameIn(c.options()), &catalog::Student::option);
  if (key == "famille_id") return orStored(nameIn(c.families()), &catalog::Student::family);
  // Keys with fixed choices, such as "sexe" or "anciennete", have no record to look up.
  // keepingValue then shows the raw value as its own label.
  return {};
}

// A stored value the choices lack (a withdrawn social-case type, a class this user may not
// choose, a record the catalog no longer has) is offered as it is and stays selected: saving
// an untouched form must never change it.
Choices keepingValue(Choices choices, const StudentFormView& view, std::string_view key) {
  // The choices come by value and are returned with at most one entry added at the end. An empty
  // value, or one already offered, adds nothing.
  const auto& value = valueOf(view.values, key);
  if (value.empty()) return choices;
  for (const auto& choice : choices)
    if (choice.first == value) return choices;
  auto label = keptName(view, key, value);
  if (label.empty()) label = value;
  // A type 7 named "Orphelin" that is no longer active reads "Orphelin (retiré)"; if the catalog
  // has lost the record, it reads "7 (retiré)".
  if (key == "social_case_type_id") label += " (retiré)";
  choices.emplace_back(value, std::move(label));
  return choices;
}

// The key serves as field name, action argument and end of the element id: "nom" gives
// "student-nom". Changing a key here therefore also changes what mergeFields must find in the
// post.
void writeText(Html& h, const FormValues& v, std::string_view key, std::string_view label,
               std::string_view placeholder, bool required = false) {
  writeTextInput(h, "student-" + std::string(key), key, label, valueOf(v, key), placeholder,
                 field(key, required));
}

void writeCardHead(Html& h, std::string_view icon, std::string_view title) {
  h.open("div", {{"class", "orp-card-head"}});
  if (!icon.empty()) widgets::writeIcon(h, icon);
  h.element("h3", title);
  h.close("div");
}

void writePhotoPreview(Html& h, const FormValues& v) {
  h.open("div", {{"class", "orp-photo-preview"}, {"id", "student-photo-preview"}});
  const auto& photo = valueOf(v, "photo_url");
  // An address that Url::external does not accept is treated like a missing photo and gives the
  // icon, so no image is written with an unusable source.
  const auto url = photo.empty() ? std::nullopt : Url::external(photo);
  if (url)
    h.empty("img", {{"src", *url}, {"alt", "Photo de l’élève"}, {"id", "student-photo-image"}});
  else
    widgets::writeIcon(h, "user");
  h.close("div");
}

// Closed, the camera is a single button; open, it is the capture and close buttons with the live
// picture. The state comes from cameraOpen_, so the stage appears on the render that follows the
// open action.
void writeCamera(Html& h, bool open) {
  const auto maxWidth = std::to_string(kPhotoMaxWidth);
  char quality[16];
  // The quality is written with two decimals, so 0.8 would go out as "0.80". The page receives it
  // as an attribute, next to the width limit.
  std::snprintf(quality, sizeof quality, "%.2f", kPhotoJpegQuality);
  if (!open) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-button light"},
                      {"id", "student-camera-open"},
                      {"data-action", kFormCameraOpenAction}});
    widgets::writeIcon(h, "camera");
    h.text(" Webcam");
    h.close("button");
    return;
  }
  h.open("div", {{"class", "orp-camera-buttons"}});
  // The capture button carries the photo action in data-camera-capture and not in data-action, so
  // the picture comes back through the same action as a chosen file and goes through the same
  // check in takePhoto.
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary"},
             {"id", "student-camera-capture"},
             {"data-camera-capture", kFormPhotoAction},
             {"data-video", kCameraVideoId},
             {"data-max-width", maxWidth},
             {"data-quality", quality},
             {"data-not-ready", std::string(kCameraNotReadyMessage)}},
            "Capturer");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button light"},
             {"id", "student-camera-close"},
             {"data-action", kFormCameraCloseAction}},
            "Fermer");
  h.close("div");
  h.open("div", {{"class", "orp-camera-stage"}, {"id", "student-camera-stage"}});
  // This id must be the one onAction gives to cameraStart, or the stream would have no element to
  // play in.
  h.open("video",
         {{"id", kCameraVideoId}, {"autoplay", true}, {"playsinline", true}, {"muted", true}});
  h.close("video");
  h.element("div", {{"class", "orp-camera-guide"}, {"aria-hidden", "true"}}, "");
  h.element("span", {{"class", "orp-camera-hint"}}, "Placez le visage dans le cadre");
  h.close("div");
}

void writePhotoCard(Html& h, const StudentFormView& view) {
  const auto maxWidth = std::to_string(kPhotoMaxWidth);
  char quality[16];
  std::snprintf(quality, sizeof quality, "%.2f", kPhotoJpegQuality);
  h.open("section", {{"class", "orp-form-card"}, {"id", "student-photo-card"}});
  writeCardHead(h, "image", " Photo");
  writePhotoPreview(h, view.values);
  // The label stands in for the file input, which is hidden by its class. Its "for" must match the
  // input's id, or a click on the label would open nothing.
  h.open("label", {{"class", "orp-button light orp-file-button"}, {"for", "student-photo-file"}});
  widgets::writeIcon(h, "image");
  h.text(" Choisir une photo");
  h.close("label");
  // The input names two actions: one that brings the photo and one for a refused file. It gets the
  // same width and quality limits as the camera, so both ways give comparable pictures.
  h.empty("input", {{"type", "file"},
                    {"id", "student-photo-file"},
                    {"class", "orp-hidden-file"},
                    {"accept", std::string(kPhotoAcceptedTypes)},
                    {"data-photo-input", kFormPhotoAction},
                    {"data-photo-refused", kFormPhotoRefusedAction},
                    {"data-max-width", maxWidth},
                    {"data-quality", quality}});
  h.element("small", {{"class", "orp-field-hint"}},
            "JPG, PNG ou WEBP. La photo actuelle est conservée si vous ne choisissez rien.");
  writeCamera(h, view.cameraOpen);
  h.close("section");
}

void writeSocialCase(Html& h, const StudentFormView& view) {
  const auto& v = view.values;
  const catalog::Catalog c(view.catalog);
  writeSelect(h, "student-cas", "cas_id", "Cas social", {{"0", "Non"}, {"1", "Oui"}},
              valueOf(v, "cas_id"), field("cas_id"));
  // With the answer at "Non" the fields below are not drawn and so are missing from the post.
  // mergeFields skips missing keys, so it does not empty them.
  if (valueOf(v, "cas_id") != "1") return;
  Choices types{{"", "Sélectionner"}};
  // Only active types are offered for a new choice; a withdrawn one appears only if the form
  // already holds it, through keepingValue.
  for (const auto type : c.socialCaseTypes())
    if (type.isActive()) types.emplace_back(type.id().text(), type.name());
  writeSelect(h, "student-social-type", "social_case_type_id", "Type de cas social",
              keepingValue(std::move(types), view, "social_case_type_id"),
              valueOf(v, "social_case_type_id"), field("social_case_type_id"));
  Choices users{{"", "Aucun personnel"}};
  for (const auto user : c.users()) {
    // The label takes the first text that is not empty: the name, then the e-mail, then
    // "Utilisateur #" with the id. Two people with the same name stay apart by the id in the
    // choice value.
    auto text = user.name();
    if (text.empty()) text = user.email();
    if (text.empty()) text = "Utilisateur #" + user.id().text();
    users.emplace_back(user.id().text(), std::move(text));
  }
  writeSelect(h, "student-social-staff", "social_case_personnel_user_id", "Personnel associé",
              keepingValue(std::move(users), view, "social_case_personnel_user_id"),
              valueOf(v, "social_case_personnel_user_id"), field("social_case_personnel_user_id"));
  // The lookup covers inactive types too, so a student who keeps a withdrawn type still sees its
  // description and rules. With nothing chosen the id finds no type and the box is left out.
  if (const auto type = c.socialCaseTypes().find(catalog::Id(valueOf(v, "social_case_type_id")))) {
    h.open("div", {{"class", "orp-note-box"}, {"id", "student-social-note"}});
    h.element("strong", type->name());
    if (const auto d = type->description(); !d.empty()) h.element("p", d);
    if (const auto rules = type->constraints(); rules.array()) {
      const auto titles = feeTitles(view.catalog);
      h.open("ul", {});
      for (const auto rule : rules) h.element("li", constraintLabel(rule.record(), titles));
      h.close("ul");
    }
    h.close("div");
  }
  h.open("div", {{"class", "orp-field"}});
  h.element("label", {{"class", "orp-field-label"}, {"for", "student-social-notes"}},
            "Observation");
  // Written by hand, so it has to carry the same change action and key argument that field gives
  // the other controls. Without them an edit would reach values_ only with the next action that
  // merges the form.
  h.element("textarea",
            {{"id", "student-social-notes"},
             {"name", "social_case_notes"},
             {"rows", 3},
             {"placeholder", "Ex : enfant pris en charge par un personnel."},
             {"data-change", kFormFieldAction},
             {"data-arg-key", "social_case_notes"}},
            valueOf(v, "social_case_notes"));
  h.close("div");
}

void writeStatusCard(Html& h, const StudentFormView& view) {
  h.open("section", {{"class", "orp-form-card"}, {"id", "student-status-card"}});
  writeCardHead(h, "", "Statut");
  // save asks the same question before validating, so the social-case answers are validated under
  // the same condition as the one that draws them.
  if (socialCaseBlockAvailable(session::sessionModules(view.session), view.catalog))
    writeSocialCase(h, view);
  Choices etats;
  for (auto& [id, text] : etatChoices(view.catalog)) etats.emplace_back(id, text);
  writeSelect(h, "student-etat", "etat_id", "État", keepingValue(std::move(etats), view, "etat_id"),
              valueOf(view.values, "etat_id"), field("etat_id"));
  h.close("section");
}

void writeIdentityCard(Html& h, const StudentFormView& view) {
  const auto& v = view.values;
  h.open("section", {{"class", "orp-form-card"}, {"id", "student-identity-card"}});
  writeCardHead(h, "", "Identité");
  h.open("div", {{"class", "orp-form-grid two"}});
  writeText(h, v, "nom", "Nom ", "Ex : MUKENDI", true);
  writeText(h, v, "postnom", "Postnom ", "Ex : KALALA", true);
  writeText(h, v, "prenom", "Prénom", "Ex : Grâce");
  writeSelect(
      h, "student-sexe", "sexe", "Sexe ",
      keepingValue({{"", "Sélectionner"}, {"M", "Masculin"}, {"F", "Féminin"}}, view, "sexe"),
      valueOf(v, "sexe"), field("sexe", true));
  writeText(h, v, "lieu_naissance", "Lieu de naissance", "Ex : Kinshasa");
  h.open("div", {{"class", "orp-field"}});
  h.element("label", {{"class", "orp-field-label"}, {"for", "student-date_naissance"}},
            "Date de naissance");
  // The control is given shownDate of the value, which can differ from the stored text.
  // mergeFields makes the same call to recognise a date that comes back untouched, so the two must
  // stay alike. The upper limit is today, which keeps later days out of the picker.
  h.empty("input", {{"type", "date"},
                    {"id", "student-date_naissance"},
                    {"name", "date_naissance"},
                    {"value", shownDate(valueOf(v, "date_naissance"))},
                    {"max", view.today},
                    {"data-change", kFormFieldAction},
                    {"data-arg-key", "date_naissance"}});
  h.close("div");
  h.close("div");
  h.close("section");
}

// Lists the student's path entries for years other than the current one, for reading only. An
// entry without a year is skipped. With a path of 2028-2029, 2029-2030 and 2030-2031 and the
// current year 2030-2031, the first two are shown. Years are compared as text, so if the session
// has no year name, every named entry counts as earlier.
void writeEarlierYears(Html& h, const json::object* stored, const std::string& yearName) {
  if (!stored) return;
  std::vector<catalog::PathEntry> earlier;
  for (const auto entry : catalog::Student(*stored).path())
    if (const auto annee = entry.year(); !annee.empty() && annee != yearName)
      earlier.push_back(entry);
  if (earlier.empty()) return;
  h.open("div", {{"class", "orp-earlier-years"}, {"id", "student-earlier-years"}});
  h.element("strong", "Années précédentes (non modifiées)");
  h.open("table", {{"class", "orp-table compact"}});
  h.open("thead", {});
  h.open("tr", {});
  for (const auto* t : {"Année", "Section", "Classe", "Option"}) h.element("th", t);
  h.close("tr");
  h.close("thead");
  h.open("tbody", {});
  for (const auto& e : earlier) {
    h.open("tr", {});
    h.element("td", e.year());
    h.element("td", e.section());
    h.element("td", e.className());
    const auto option = e.option();
    h.element("td", option.empty() ? "—" : option);
    h.close("tr");
  }
  h.close("tbody");
  h.close("table");
  h.close("div");
}

void writeAssignmentCard(Html& h, const StudentFormView& view, const json::object* stored) {
  const auto& v = view.values;
  const catalog::Catalog c(view.catalog);
  const auto year = shell::yearLabel(view.session);
  const auto scope = session::sectionScope(view.session);

  h.open("section", {{"class", "orp-form-card"}, {"id", "student-assignment-card"}});
  h.open("div", {{"class", "orp-card-head"}});
  h.element("h3", "Affectation scolaire");
  if (!year.empty()) h.element("span", {{"class", "orp-chip"}, {"id", "student-year-pill"}}, year);
  h.close("div");
  h.open("p", {{"class", "orp-muted"}});
  h.text("Classe, option et indice concernent uniquement l’année ");
  h.element("strong", year.empty() ? "en cours" : year);
  h.text(". Les années précédentes restent inchangées.");
  h.close("p");
  if (view.editing) writeEarlierYears(h, stored, year);
  h.open("div", {{"class", "orp-form-grid two"}});
  Choices sectionChoices;
  // A school with a single section gets no blank entry, since there is nothing to choose between.
  if (!singleSection(view.catalog)) sectionChoices.emplace_back("", "Sélectionner la section");
  auto sectionOptions = field("section_id", true);
  // A disabled control is left out of a normal form submit. That loses nothing, because values_
  // already holds the section and mergeFields leaves missing keys as they are.
  sectionOptions.disabled = sectionFixed(scope, view.catalog);
  writeSelect(
      h, "student-section", "section_id", "Section ",
      keepingValue(recordChoices(c.sections(), std::move(sectionChoices)), view, "section_id"),
      valueOf(v, "section_id"), sectionOptions);
  const auto& sectionId = valueOf(v, "section_id");
  // mayTake calls the same function with the same class scope, so a class offered here is also
  // accepted when it is posted. Changing the rule in one place only would show classes that are
  // then silently refused.
  const auto classes = offeredClasses(c, sectionId, scope.classeIds);
  auto classOptions = field("classe_id", true);
  // The list is shut both without a section and for a section with no class to offer; only the
  // first case explains itself with a hint.
  classOptions.disabled = sectionId.empty() || classes.empty();
  if (sectionId.empty()) classOptions.hint = "Sélectionnez d'abord une section.";
  writeSelect(
      h, "student-classe", "classe_id", "Classe ",
      keepingValue(recordChoices(classes, {{"", "Sélectionner la classe"}}), view, "classe_id"),
      valueOf(v, "classe_id"), classOptions);
  if (c.settings().indicesEnabled() && !c.list("indices").empty())
    writeSelect(h, "student-indice", "indice_id", "Indice",
                keepingValue(recordChoices(c.indices(), {{"", "Sélectionner un indice"}}), view,
                             "indice_id"),
                valueOf(v, "indice_id"), field("indice_id"));
  // The section may be missing, and an empty name is then passed on. The option list needs a
  // section that takes options and at least one option to offer; otherwise it is not drawn, and a
  // held option stays in values_ unseen by mergeFields.
  const auto section = c.sections().find(catalog::Id(sectionId));
  const auto options = optionsOfSection(c, sectionId);
  if (sectionHasOptions(sectionId, section ? section->name() : "") && !options.empty())
    writeSelect(
        h, "student-option", "option_id", "Option",
        keepingValue(recordChoices(options, {{"", "Sélectionner l'option"}}), view, "option_id"),
        valueOf(v, "option_id"), field("option_id"));
  h.close("div");
  h.close("section");
}

void writeGuardianCard(Html& h, const StudentFormView& view) {
  const auto& v = view.values;
  const catalog::Catalog c(view.catalog);
  h.open("section", {{"class", "orp-form-card"}, {"id", "student-guardian-card"}});
  writeCardHead(h, "", "Tuteur, famille et ancienneté");
  Choices guardians{{"", "Créer ou saisir un nouveau tuteur"}};
  // The view can bring a ready list; without one, the guardians are read from the catalog here.
  // The local copy needs a name so that it outlives the loop below, and it stays empty when the
  // view has its own list.
  const auto read = view.guardians ? std::vector<Guardian>() : existingGuardians(view.catalog);
  for (const auto& g : view.guardians ? *view.guardians : read)
    guardians.emplace_back(g.phone, g.label);
  // Always shown on its first choice: choosing copies the guardian, it is not a field.
  writeSelect(h, "student-guardian-pick", "guardian", "Tuteur existant", guardians, "",
              {.changeAction = kFormGuardianAction, .argKey = "guardian"});
  h.open("div", {{"class", "orp-form-grid two"}});
  writeSelect(
      h, "student-anciennete", "anciennete", "Ancienneté",
      keepingValue({{"ancien", "Ancien élève"}, {"nouveau", "Nouveau élève"}}, view, "anciennete"),
      valueOf(v, "anciennete"), field("anciennete"));
  // The family list exists only when the school setting allows family payments. Its label joins
  // name and code, so families with the same name can be told apart.
  if (c.settings().familyPaymentsEnabled()) {
    Choices families{{"", "Aucune famille"}};
    for (const auto family : c.families())
      families.emplace_back(family.id().text(), family.name() + " — " + family.code());
    writeSelect(h, "student-famille", "famille_id", "Famille existante",
                keepingValue(std::move(families), view, "famille_id"), valueOf(v, "famille_id"),
                field("famille_id"));
  }
  writeText(h, v, "tuteur_nom", "Nom tuteur", "");
  writeText(h, v, "tuteur_postnom", "Postnom tuteur", "");
  writeText(h, v, "tuteur_prenom", "Prénom tuteur", "");
  writeText(h, v, "tuteur_telephone", "Téléphone tuteur", "");
  writeText(h, v, "tuteur_adresse", "Adresse", "");
  h.close("div");
  h.close("section");
}

}  // namespace

// Builds the whole page from the view alone, so the same view gives the same form. The cards sit
// inside one form element, which lets a single submit post all of their fields together.
Html renderStudentForm(const StudentFormView& view) {
  Html h;
  h.open("div", {{"class", "orp-student-form-page"}, {"id", "student-form-page"}});
  widgets::openPageHead(
      h, {.kicker = view.editing ? "Modification" : "Nouveau dossier",
          .title = view.editing ? "Modification de l’élève" : "Enregistrement d’un élève",
          .lead = view.editing ? "Mettez à jour les informations de l’année scolaire active. "
                                 "Classe et option des autres années restent conservées."
                               : "Renseignez les informations, la photo, la famille et les "
                                 "dossiers à joindre.",
          .chipId = "student-form-mode"});
  h.open("a", {{"class", "orp-button light"},
               {"id", "student-form-back"},
               {"href", Url::route("/eleves")}});
  widgets::writeIcon(h, "arrow-left");
  h.text(" Retour");
  h.close("a");
  widgets::closePageHead(h);

  h.open("form", {{"class", "orp-panel orp-student-form"},
                  {"id", "student-form"},
                  {"autocomplete", "off"},
                  {"data-submit", kFormSaveAction}});
  // The revision goes out with the form and comes back with the submit, where save compares it
  // with the current one.
  h.empty("input",
          {{"type", "hidden"}, {"name", "revision"}, {"value", std::to_string(view.revision)}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", view.editing ? "Modifier l'élève" : "Nouvel élève");
  h.element("p", "Renseignez un dossier complet avec photo.");
  h.close("div");
  h.open("div", {{"class", "orp-form-columns"}});
  h.open("div", {{"class", "orp-form-column side"}});
  writePhotoCard(h, view);
  writeStatusCard(h, view);
  h.close("div");
  h.open("div", {{"class", "orp-form-column"}});
  writeIdentityCard(h, view);
  writeAssignmentCard(h, view, view.stored);
  writeGuardianCard(h, view);
  h.close("div");
  h.close("div");
  if (!view.error.empty())
    h.element("div", {{"class", "orp-alert"}, {"id", "student-form-error"}, {"role", "alert"}},
              view.error);
  h.open("div", {{"class", "orp-form-footer"}});
  h.open("a", {{"class", "orp-button light"},
               {"id", "student-form-cancel"},
               {"href", Url::route("/eleves")}});
  h.text(" Annuler");
  h.close("a");
  h.open("button", {{"type", "submit"},
                    {"class", "orp-button primary"},
                    {"id", "student-form-submit"},
                    {"disabled", view.saving}});
  widgets::writeIcon(h, "save");
  h.text(view.editing ? "Mettre à jour" : "Enregistrer");
  h.close("button");
  h.close("div");
  h.close("form");
  h.close("div");
  return h;
}

namespace {

// An empty result means the route names no student; entered takes that as a new enrolment.
std::string routeId(shell::ScreenContext& ctx) {
  const auto it = ctx.params().find("id");
  return it == ctx.params().end() ? std::string() : it->second;
}

// Gives the year-month-day form a date input expects in its limits, with leading zeros: 5 March
// 2031 becomes "2031-03-05".
std::string isoDay(CalendarDate d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace

void StudentFormScreen::entered(shell::ScreenContext& ctx) {
  const auto& services = ctx.services();
  editing_ = !routeId(ctx).empty();
  // If the route names a student the catalog does not have yet, the defaults below are still set,
  // but valuesLoaded_ stays false. render then shows the not-found page, and edited replaces the
  // defaults as soon as the student appears.
  if (editing_ && edited(ctx)) return;
  values_ = newStudentValues(session::sectionScope(services.sessions->session()),
                             services.catalog->catalog());
}

// Looks the student up again on each call, so the pointer follows the present catalog and should
// not be kept across a change to it. The values are copied on the first success only; copying them
// each time would overwrite what the user has typed whenever the form is redrawn.
const json::object* StudentFormScreen::edited(shell::ScreenContext& ctx) {
  if (!editing_) return nullptr;
  const auto* stored = studentOfRoute(ctx.services().catalog->catalog(), routeId(ctx));
  if (stored && !valuesLoaded_) {
    values_ = valuesOfStudent(*stored);
    valuesLoaded_ = true;
  }
  return stored;
}

Html StudentFormScreen::render(shell::ScreenContext& ctx) {
  const auto& services = ctx.services();
  const auto& catalog = services.catalog->catalog();
  // This may be null for a student that was loaded earlier and has since left the catalog. The
  // form is then still drawn with the typed values, and save is where it is turned away.
  const auto* stored = edited(ctx);
  // A form on a student never found must not enrol a new one in its place.
  if (editing_ && !valuesLoaded_) return renderStudentNotFound("student-form-not-found");
  // The members are given by position, so their order must follow StudentFormView. The button is
  // disabled for saving_ or saved_: after a success it stays shut until the redirect leaves the
  // page.
  StudentFormView view{services.sessions->session(),
                       catalog,
                       values_,
                       stored,
                       editing_,
                       cameraOpen_,
                       saving_ || saved_,
                       revision_,
                       isoDay(localToday(services.sessions->nowMs())),
                       saveError_,
                       &store::sharedIndex<GuardianIndex>(*services.catalog).guardians};
  return renderStudentForm(view);
}

void StudentFormScreen::mergeFields(const json::object& posted, shell::ScreenContext& ctx) {
  // The class is checked against the section the same post chooses; only the photo actions
  // change the photo.
  for (const bool classPass : {false, true})
    for (auto key : formKeys()) {
      // The first pass takes everything but the class, the second only the class. By then values_
      // holds the newly posted section, which mayTake reads to decide whether the class belongs
      // there.
      if (key == "photo_url" || (key == "classe_id") != classPass) continue;
      const auto* v = posted.if_contains(key);
      // A key that is absent or not text keeps its held value. This is what protects fields that
      // were hidden or disabled in the form.
      if (!v || !v->is_string()) continue;
      // A stored date the field could not show comes back as shown: the stored text stays.
      if (key == "date_naissance" && v->as_string() == shownDate(values_[std::string(key)]))
        continue;
      const std::string value(v->as_string());
      if (mayTake(key, value, ctx)) values_[std::string(key)] = value;
    }
}

// Decides whether a posted value may replace the held one; a refusal is silent and leaves the old
// value. Only the section and a non-empty class are checked.
bool StudentFormScreen::mayTake(std::string_view key, const std::string& value,
                                shell::ScreenContext& ctx) const {
  if (key != "section_id" && (key != "classe_id" || value.empty())) return true;
  const auto held = values_.find(std::string(key));
  // A value equal to the held one always passes, even outside the user's scope. An edit by someone
  // who could not have chosen that class would otherwise be treated as a forbidden change.
  if (held != values_.end() && held->second == value) return true;
  const auto& catalog = ctx.services().catalog->catalog();
  const auto scope = session::sectionScope(ctx.services().session());
  // With a fixed section any different one is refused; otherwise the new section is taken as it
  // comes.
  if (key == "section_id") return !sectionFixed(scope, catalog);
  const auto section = values_.find("section_id");
  const auto classes = offeredClasses(
      catalog::Catalog(catalog), section == values_.end() ? "" : section->second, scope.classeIds);
  // The class must be among those offered for the held section. If class 14 belongs to section 2
  // and the form holds section 3 with no class, a post of 14 is refused and the class stays empty.
  return std::any_of(classes.begin(), classes.end(),
                     [&](const catalog::SchoolClass& c) { return c.id() == value; });
}

// A photo that fails the check raises an alert and leaves the earlier photo in place. The result
// tells the caller whether the picture was taken, which decides if the camera may close.
bool StudentFormScreen::takePhoto(const json::object& args, std::vector<web::Effect>& effects) {
  auto photo = checkPhotoDataUrl(fields::text(args, "photo"));
  if (!photo) {
    effects.push_back(web::Effect::alert(photo.error().message));
    return false;
  }
  values_["photo_url"] = std::move(*photo);
  return true;
}

bool StudentFormScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  const auto& a = event.action;
  if (a == kFormFieldAction) {
    // The whole form is merged, not just the changed field, because the next render draws from
    // values_ and would lose text typed elsewhere. The changed key then passes mayTake once more,
    // so a refused class does not reach changeValue.
    mergeFields(event.fields, ctx);
    const auto key = fields::text(event.args, "key");
    if (auto value = fields::text(event.fields, key); mayTake(key, value, ctx))
      changeValue(values_, key, std::move(value));
    return true;
  }
  if (a == kFormGuardianAction) {
    mergeFields(event.fields, ctx);
    chooseGuardian(values_, ctx.services().catalog->catalog(),
                   fields::text(event.fields, "guardian"));
    return true;
  }
  if (a == kFormPhotoAction) {
    mergeFields(event.fields, ctx);
    // A refused picture leaves the camera running for another try. A chosen file with the camera
    // closed sends no stop.
    if (takePhoto(event.args, effects) && cameraOpen_) {
      cameraOpen_ = false;
      effects.push_back(web::Effect::cameraStop());
    }
    return true;
  }
  if (a == kFormPhotoRefusedAction) {
    effects.push_back(web::Effect::alert(kPhotoTypeMessage));
    return true;
  }
  if (a == kFormCameraOpenAction) {
    mergeFields(event.fields, ctx);
    cameraOpen_ = true;
    effects.push_back(web::Effect::cameraStart(kCameraVideoId, kCameraIdealWidth,
                                               kCameraIdealHeight, kFormCameraFailedAction));
    return true;
  }
  if (a == kFormCameraFailedAction) {
    // The state goes back to closed before the alert, so the next render offers the open button
    // again and not an empty stage.
    cameraOpen_ = false;
    effects.push_back(web::Effect::cameraStop());
    effects.push_back(web::Effect::alert(kCameraFailedMessage));
    return true;
  }
  if (a == kFormCameraCloseAction) {
    mergeFields(event.fields, ctx);
    cameraOpen_ = false;
    effects.push_back(web::Effect::cameraStop());
    return true;
  }
  if (a == kFormSaveAction) {
    save(event, ctx, effects);
    return true;
  }
  return false;
}

void StudentFormScreen::save(const web::PageEvent& event, shell::ScreenContext& ctx,
                             std::vector<web::Effect>& effects) {
  // Two quick clicks send the same revision twice. If that is 4, the first save raises revision_
  // to 5, and the second is dropped because a save is running or, after a failed one, because 4 no
  // longer matches. A form drawn after the failure carries 5 and can be sent.
  if (saving_ || saved_ || fields::text(event.fields, "revision") != std::to_string(revision_))
    return;
  mergeFields(event.fields, ctx);
  auto& services = ctx.services();
  const auto* session = services.sessions->session();
  const auto& catalog = services.catalog->catalog();
  const bool socialBlock = socialCaseBlockAvailable(session::sessionModules(session), catalog);
  if (const auto message = validateStudent(values_, socialBlock)) {
    effects.push_back(web::Effect::alert(*message));
    return;
  }
  // Looked up after the merge and the validation, so the pointer used for the record and its key
  // is the one valid now.
  const auto* stored = edited(ctx);
  if (editing_ && !stored) {
    // The student left this device's catalog: saving must not enrol it again.
    saveError_ = std::string(store::kStudentGoneMessage);
    return;
  }
  // Raised only once the checks have passed. Had it been raised earlier, a form turned back by
  // validation would hold an old revision, and its next submit would be ignored.
  ++revision_;
  saving_ = true;
  saveError_.clear();
  SaveContext saveContext{catalog,
                          stored,
                          shell::yearLabel(session),
                          shell::sessionText(session, "year", "id"),
                          socialBlock,
                          services.sessions->nowMs()};
  // The record is complete before the task starts and is moved into it, so later changes to
  // values_ do not reach a save under way.
  auto record = buildStudentRecord(values_, saveContext);
  // A coroutine lambda without captures, with the record and key as value parameters. They live in
  // the coroutine's own frame, whereas captures would live in this local object, which is gone
  // once save returns. The store is passed by reference and must outlast the task.
  auto work = [](store::CatalogStore& store, json::object record,
                 std::optional<store::RecordKey> key) -> Task<Result<void>> {
    // No key means a new student. Adding and updating have different result types, so the outcome
    // of an add is reduced to success or its error.
    if (!key) {
      auto added = co_await store.addStudent(std::move(record));
      if (!added) co_return added.error();
      co_return Result<void>();
    }
    co_return co_await store.updateStudent(std::move(*key), std::move(record));
  };
  // The uuid finds the student even if a sync gives it the server's id before the store runs.
  std::optional<store::RecordKey> key;
  // For a new enrolment the key stays empty, which is how the task knows to add and not update.
  if (stored) {
    const catalog::Student student(*stored);
    key = store::RecordKey{*student.idValue(), student.uuid()};
  }
  launch(ctx, work(*services.catalog, std::move(record), std::move(key)),
         [this, &ctx, added = !stored](Result<void> result) {
           // Cleared for success and failure alike, or a failed save would leave the button
           // disabled for good. On success saved_ takes over and keeps the form shut. The added
           // flag was worked out before the launch, so the stored pointer is not needed here after
           // the catalog has changed.
           saving_ = false;
           if (!result) {
             // The form keeps its values; the user may try again.
             saveError_ = result.error().message;
             return;
           }
           saved_ = true;
           ctx.notify(added ? "Élève enregistré." : "Modifications enregistrées.");
           ctx.redirect("/eleves");
         });
}

}  // namespace orp::students
