/*
 * Draws the start failure with its two buttons and turns their actions into a stored request. The
 * buttons carry the same action constants that onAction compares, so the two must stay in step.
 * Nothing is retried or renamed here: the choice waits in request_ until the application reads it
 * through request(). The text given to setAsideFailed() appears at the next render.
 */
#include "shell/start_problem_screen.hpp"

namespace orp::shell {

web::Html StartProblemScreen::render(ScreenContext& ctx) {
  web::Html h;
  h.open("div", {{"class", "orp-startup-error"}, {"id", "start-problem"}, {"role", "alert"}});
  h.element("h1", "Impossible d’ouvrir les données locales");
  h.element("p",
            "Le fichier de données de ORP Tamuri Desktop est endommagé, appartient à un autre "
            "programme ou ne peut pas être écrit.");
  h.element("pre", {{"id", "start-problem-message"}}, failure_.message);
  h.open("p");
  h.text("Fichier : ");
  h.element("code", {{"id", "start-problem-file"}}, failure_.databaseFile.string());
  h.close("p");
  h.element("p",
            "Vous pouvez le mettre de côté : il est renommé et gardé dans le même dossier, rien "
            "n’est supprimé. L’application repart alors d’un fichier neuf, que la prochaine "
            "connexion et le chargement de l’année remplissent de nouveau. Les modifications qui "
            "n’avaient pas encore été synchronisées restent dans le fichier mis de côté.");
  // Drawn only after setAsideFailed() was called; the original failure above it stays on the page.
  if (setAsideError_)
    h.element("p", {{"class", "orp-start-problem-error"}, {"id", "start-problem-error"}},
              *setAsideError_);
  h.open("div", {{"class", "orp-update-actions"}});
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "start-retry"},
             {"data-action", kStartRetryAction}},
            "Réessayer");
  // Unlike the retry button, this one carries a data-confirm question, since it leads to the file
  // being renamed.
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary"},
             {"id", "start-set-aside"},
             {"data-action", kStartSetAsideAction},
             {"data-confirm",
              "Mettre ce fichier de côté et repartir d’un fichier neuf ? Il sera renommé, pas "
              "supprimé."}},
            "Mettre le fichier de côté et repartir");
  h.close("div");
  h.close("div");
  return h;
}

bool StartProblemScreen::onAction(const web::PageEvent& event, ScreenContext& ctx,
                                  std::vector<web::Effect>& effects) {
  // A later click replaces an earlier request. An unknown action leaves request_ as it was and
  // returns false, so it does not count as handled.
  if (event.action == kStartRetryAction)
    request_ = Request::Retry;
  else if (event.action == kStartSetAsideAction)
    request_ = Request::SetAside;
  else
    return false;
  return true;
}

}  // namespace orp::shell
