/*
 * Draws the first-run assistant and remembers that it was completed. The step is a zero-based
 * index into kSteps: onAction moves it with wizardNext and wizardBack, and renderWizard draws the
 * side list, the card and the buttons from it. Finishing is reported to the host, with a stored
 * preference as the substitute when that fails. wizardCompleted asks in the same order, host first
 * and preference second.
 */
#include "shell/wizard.hpp"

#include "shell/boot.hpp"
#include "web/host_commands.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <iostream>
#include <string>

namespace orp::shell {

using web::Html;

namespace {

// The order of the entries is the order of the assistant. Each holds the short kicker, also used
// in the side list, then the title and the text. An entry beyond kWizardStepCount does not
// compile, but a missing one would silently leave an empty step.
constexpr WizardStep kSteps[kWizardStepCount] = {
    {"Bienvenue", "Bienvenue dans ORP Tamuri",
     "ORP Tamuri est la plateforme de gestion scolaire de Velmora. Cette application ordinateur "
     "reprend les règles de la version web, avec un mode hors ligne et une synchronisation vers "
     "le serveur de l’école."},
    {"À propos", "Qu’est-ce que ORP Tamuri ?",
     "Elle centralise les dossiers élèves, les paiements, les délibérations, les bulletins et la "
     "communication école-famille. Un seul outil pour piloter l’établissement, de la caisse "
     "jusqu’aux résultats officiels."},
    {"Fonctions", "Ce que vous pouvez faire ici",
     "Inscrire les élèves, encaisser les frais, imprimer les reçus thermiques, consulter les "
     "rapports, encoder les dépenses et afficher les bulletins calculés par le serveur — sans "
     "changer les règles pédagogiques."},
    {"Hors ligne", "Travail local, puis synchronisation",
     "La première connexion a besoin d’Internet. Ensuite, vous continuez même sans réseau. Dès "
     "que la connexion revient, ORP Tamuri envoie et reçoit les données de l’école."},
    {"Prêt", "Connectez-vous pour commencer",
     "Utilisez le compte de votre école, puis choisissez l’année scolaire. Le logo et les "
     "couleurs de l’établissement s’affichent automatiquement après la connexion."},
};

struct Feature {
  std::string_view icon;
  std::string_view label;
};

constexpr Feature kFeatures[] = {
    {"graduation-cap", "Dossiers élèves"},  {"credit-card", "Caisse et reçus"},
    {"document", "Bulletins et résultats"}, {"school", "Rapports d’école"},
    {"wifi-off", "Mode hors ligne"},        {"arrows-circular", "Synchronisation"},
};

// Zero-based index of the "Fonctions" entry in kSteps; it must follow that entry if the steps are
// reordered.
constexpr std::size_t kFeatureStep = 2;

void writeAside(Html& h, std::size_t current) {
  h.open("aside", {{"class", "orp-wizard-aside"}});
  h.open("div", {{"class", "orp-wizard-logo"}});
  h.element("span", {{"class", "orp-builtin-logo"}, {"role", "img"}, {"aria-label", "ORP Tamuri"}},
            "");
  h.close("div");
  h.element("strong", {{"class", "orp-wizard-name"}}, "ORP Tamuri");
  h.element("span", {{"class", "orp-wizard-subtitle"}}, "Assistant d’installation");
  h.open("ol", {{"class", "orp-wizard-steps"}});
  for (std::size_t i = 0; i < kWizardStepCount; ++i) {
    // Steps before the current one are done and later ones get an empty class. With current at 2,
    // items 1 and 2 are done, item 3 is active and the rest are plain; the numbers shown and the
    // ids count from 1.
    const char* state = i < current ? "done" : (i == current ? "active" : "");
    h.open("li", {{"class", state}, {"id", "wizard-step-" + std::to_string(i + 1)}});
    h.element("span", {{"class", "orp-wizard-step-number"}}, std::to_string(i + 1));
    h.element("span", kSteps[i].kicker);
    h.close("li");
  }
  h.close("ol");
  h.close("aside");
}

void writeFeatures(Html& h) {
  h.open("div", {{"class", "orp-wizard-features"}, {"id", "wizard-features"}});
  for (const auto& feature : kFeatures) {
    h.open("div", {{"class", "orp-wizard-feature"}});
    h.open("span", {{"class", "orp-wizard-feature-icon"}});
    widgets::writeIcon(h, feature.icon);
    h.close("span");
    h.element("span", feature.label);
    h.close("div");
  }
  h.close("div");
}

// Expects a step already clamped by renderWizard. The first step has no back button, and the last
// one swaps "next" for "finish" in the id, the action and the label alike.
void writeNavigation(Html& h, std::size_t step) {
  h.open("div", {{"class", "orp-wizard-nav"}});
  if (step > 0) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-button light"},
                      {"id", "wizard-back"},
                      {"data-action", kWizardBackAction}});
    widgets::writeIcon(h, "arrow-left");
    h.element("span", "Retour");
    h.close("button");
  }
  const bool last = step + 1 == kWizardStepCount;
  h.open("button", {{"type", "button"},
                    {"class", "orp-button primary"},
                    {"id", last ? "wizard-finish" : "wizard-next"},
                    {"data-action", last ? kWizardFinishAction : kWizardNextAction}});
  h.element("span", last ? "Terminer l’installation" : "Suivant");
  widgets::writeIcon(h, "arrow-right");
  h.close("button");
  h.close("div");
}

}  // namespace

// An index past the end gives the last step. The reference points into a constant table, so it
// stays valid for the whole run.
const WizardStep& wizardStep(std::size_t index) {
  return kSteps[std::min(index, kWizardStepCount - 1)];
}

std::size_t wizardNext(std::size_t step) {
  return std::min(step + 1, kWizardStepCount - 1);
}

// The zero test is needed because the index is unsigned: 0 - 1 would wrap to a huge value, which
// the clamp in renderWizard would show as the last step.
std::size_t wizardBack(std::size_t step) {
  return step == 0 ? 0 : step - 1;
}

Html renderWizard(std::size_t step) {
  // Clamped before kSteps is indexed, so an out-of-range step shows the last page instead of
  // reading past the table.
  step = std::min(step, kWizardStepCount - 1);
  const auto& current = kSteps[step];
  Html h;
  h.open("div", {{"class", "orp-wizard"}, {"id", "wizard"}});
  h.open("div", {{"class", "orp-wizard-shell"}});
  writeAside(h, step);
  h.open("section", {{"class", "orp-wizard-card"}, {"id", "wizard-card"}});
  h.element("span", {{"class", "orp-wizard-kicker"}, {"id", "wizard-kicker"}}, current.kicker);
  h.element("h1", {{"id", "wizard-title"}}, current.title);
  h.element("p", {{"class", "orp-wizard-text"}}, current.text);
  if (step == kFeatureStep) writeFeatures(h);
  writeNavigation(h, step);
  h.close("section");
  h.close("div");
  h.close("div");
  return h;
}

// Each known action changes only this object's state or calls finish; effects is left untouched.
// An unknown action returns false and keeps the current step.
bool WizardScreen::onAction(const web::PageEvent& event, ScreenContext& ctx,
                            std::vector<web::Effect>& effects) {
  if (event.action == kWizardNextAction)
    step_ = wizardNext(step_);
  else if (event.action == kWizardBackAction)
    step_ = wizardBack(step_);
  else if (event.action == kWizardFinishAction)
    finish(ctx);
  else
    return false;
  return true;
}

// A host failure does not hold the user in the assistant: it is logged, the preference is written
// if a store exists, and finished_ is set either way. The result of that write is ignored on
// purpose, as nothing further is tried after it.
void WizardScreen::finish(ScreenContext& ctx) {
  if (auto done = web::completeWizard(); !done) {
    std::cerr << "Erreur lors de la fin du wizard: " << done.error().message << '\n';
    if (auto& prefs = ctx.services().prefs) (void)prefs->set(store::kPrefWizardDone, "1");
  }
  finished_ = true;
  // Back to the first step, so the same object would start from the welcome page if drawn again.
  step_ = 0;
}

// The host's answer wins whenever there is one, inverted because a first install means the
// assistant is still to be done. The preference is read only when the host call fails.
bool wizardCompleted(Services& services) {
  const auto first = web::isFirstInstall();
  if (first) return !*first;
  std::cerr << "Erreur lors de la vérification du wizard: " << first.error().message << '\n';
  const auto flag = services.prefs ? services.prefs->get(store::kPrefWizardDone) : std::nullopt;
  // Without a store, without the flag or with a value other than "1", the assistant counts as not
  // completed and the answer is false.
  return flag && *flag == "1";
}

}  // namespace orp::shell
