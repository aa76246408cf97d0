/*
 * Builds a student's identity card as HTML, once inside a dialog over a screen and once as a
 * standalone document for printing. The inputs gathered from the session and the student record go
 * through one step that settles the texts and their placeholders, and the writers then mostly
 * print the result. Both outputs share the same card writer, so a change to the card's markup
 * shows on screen and on paper alike. The writers keep no state: each appends to the Html it is
 * given and closes the elements it opened, so their call order is the order of the markup.
 */
#include "students/identity_card.hpp"

#include "catalog/records.hpp"
#include "format/dates.hpp"
#include "print/file_names.hpp"
#include "print/qr.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "students/school_path.hpp"
#include "web/html.hpp"
#include "widgets/icons.hpp"

namespace orp::students {

using web::Html;
using web::Url;

namespace {

std::string orDash(std::string text) {
  return text.empty() ? "—" : text;
}

}  // namespace

// The result holds a reference to the student, not a copy, so the record must outlive the inputs
// and everything written from them.
CardInputs cardInputs(const json::object& student, const session::SessionRecord* session) {
  auto school = shell::sessionText(session, "school", "designation");
  return {.student = student,
          .schoolName = school.empty() ? "Établissement" : school,
          .logoUrl = session::brandingOf(session).schoolLogoUrl,
          .signatureUrl = shell::sessionText(session, "school", "signature_url"),
          .year = shell::sessionText(session, "year", "annee")};
}

// Works byte by byte and skips whatever is not an ASCII letter, including both UTF-8 bytes of an
// accented letter: "École" gives "COL", not "ECO". Spaces and digits are skipped too, so the
// letters may come from several words, and a name with only one or two such letters gives a
// shorter result.
std::string logoLetters(std::string_view schoolName) {
  std::string letters;
  for (char c : schoolName) {
    if (letters.size() == 3) break;
    if (c >= 'a' && c <= 'z') letters += static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') letters += c;
  }
  return letters.empty() ? "ECO" : letters;
}

// Placeholders are put in here, so a writer that must know whether a class or year was really
// there has to look at the inputs, not at these values.
CardValues cardValues(const CardInputs& in) {
  const catalog::Student s(in.student);
  CardValues v;
  v.code = s.code();
  v.fullName = s.fullName();
  v.guardian = orDash(guardianFullName(in.student));
  // Derived from the full name set above, so it has to come after it.
  v.initials = session::initials(v.fullName);
  v.logoLetters = logoLetters(in.schoolName);
  const auto born = s.birthDay();
  v.bornOn = born.empty() ? "—" : format::formatShortDate(born);
  v.place = orDash(s.birthPlace());
  const auto sexe = s.sexe();
  // Only the exact codes "F" and "M" are recognised; a lower-case "f" or an empty field gives the
  // dash.
  v.sexe = sexe == "F" ? "Féminin" : sexe == "M" ? "Masculin" : "—";
  v.classe = s.className();
  if (v.classe.empty()) v.classe = "Non assignée";
  v.sectionOption = s.section();
  if (v.sectionOption.empty()) v.sectionOption = "Non assignée";
  // The option is added after the placeholder is settled: an empty section with option "Biologie"
  // reads "Non assignée / Biologie", and a section without an option stands alone, with no slash.
  if (const auto option = s.option(); !option.empty()) v.sectionOption += " / " + option;
  v.year = in.year.empty() ? "Non définie" : in.year;
  // Year and expiry come from the same input and differ only in what they show when it is empty.
  v.expiry = in.year.empty() ? "N/A" : in.year;
  v.status = "Actif";
  v.phone = orDash(s.guardianPhone());
  v.address = orDash(s.guardianAddress());
  auto nom = s.nom();
  // A student without a nom still gets a usable name, built from "carte-eleve.png".
  v.fileName = print::pngFileName("carte-" + (nom.empty() ? std::string("eleve") : nom) + ".png");
  return v;
}

namespace {

void writeStripe(Html& h) {
  h.element("div", {{"class", "orp-idcard-stripe"}, {"aria-hidden", "true"}}, "");
}

void writeHeader(Html& h, const CardInputs& in, const CardValues& v) {
  h.open("div", {{"class", "orp-idcard-head"}});
  h.element("div", {}, "");
  h.open("div", {{"class", "orp-idcard-titles"}});
  h.element("div", {{"class", "orp-idcard-country"}}, "République Démocratique du Congo");
  h.element("div", {{"class", "orp-idcard-ministry"}},
            "Ministère de l'Enseignement Primaire, Secondaire et Technique");
  h.element("div", {{"class", "orp-idcard-school"}}, in.schoolName);
  h.element("span", {{"class", "orp-idcard-badge"}}, "Carte d'élève");
  h.close("div");
  h.open("div", {{"class", "orp-idcard-logo"}});
  if (in.logoUrl.empty())
    h.element("span", {{"class", "orp-idcard-logo-letters"}}, v.logoLetters);
  else
    shell::writeImage(h, in.logoUrl, "Logo de l'école");
  h.close("div");
  h.close("div");
}

// `extra` may hold several classes separated by spaces, such as "wide big"; `highlighted` marks
// the value, not the whole item.
void writeItem(Html& h, std::string_view label, std::string_view value, std::string_view extra,
               bool highlighted = false) {
  std::string cls = "orp-idcard-item";
  if (!extra.empty()) cls += " " + std::string(extra);
  h.open("div", {{"class", cls}});
  h.element("span", {{"class", "orp-idcard-label"}}, label);
  h.element("strong", {{"class", highlighted ? "orp-idcard-value hl" : "orp-idcard-value"}}, value);
  h.close("div");
}

void writeParticulars(Html& h, const CardInputs& in, const CardValues& v) {
  h.open("div", {{"class", "orp-idcard-fields"}});
  h.open("div", {{"class", "orp-idcard-item wide"}});
  h.element("span", {{"class", "orp-idcard-label"}}, "Nom complet");
  h.open("strong", {{"class", "orp-idcard-value big"}, {"id", "student-card-name"}});
  h.text(v.fullName);
  // Without a code the whole block is left out, so the element student-card-code does not exist on
  // such a card.
  if (!v.code.empty()) {
    h.open("span", {{"class", "orp-idcard-matricule"}});
    h.element("small", "Matricule");
    h.element("span", {{"id", "student-card-code"}}, v.code);
    h.close("span");
  }
  h.close("strong");
  h.close("div");
  writeItem(h, "Né(e) le", v.bornOn, "small");
  writeItem(h, "À", v.place, "small");
  writeItem(h, "Sexe", v.sexe, "", v.sexe == "—");
  // The class is read from the record again because v.classe is never empty by now: it already
  // holds "Non assignée". The year below is tested on the inputs for the same reason.
  writeItem(h, "Classe", v.classe, "", catalog::Student(in.student).className().empty());
  writeItem(h, "Section / Option", v.sectionOption, "small");
  writeItem(h, "Année scolaire", v.year, "", in.year.empty());
  writeItem(h, "Statut", v.status, "");
  writeItem(h, "Tuteur", v.guardian, "wide big");
  writeItem(h, "Téléphone tuteur", v.phone, "small");
  writeItem(h, "Adresse tuteur", v.address, "small");
  h.close("div");
}

void writeQrZone(Html& h, const CardInputs& in, const CardValues& v) {
  h.open("div", {{"class", "orp-idcard-qrzone"}});
  h.open("div", {{"class", "orp-idcard-qr"}, {"id", "student-card-qr"}});
  // An empty code is never encoded. It and a code that yields no image both end in the words "Code
  // absent".
  const auto qr = v.code.empty() ? std::nullopt : print::qrImageUrl(v.code);
  if (qr) {
    h.empty("img", {{"src", *qr}, {"alt", "QR"}});
  } else {
    h.element("span", "Code");
    h.element("span", "absent");
  }
  h.close("div");
  writeItem(h, "Expiration", v.expiry, "center");
  h.open("div", {{"class", "orp-idcard-item center"}});
  h.element("span", {{"class", "orp-idcard-label"}}, "Signature");
  // An address that Url::external gives nothing for is treated like a missing one, and the blank
  // signature line is drawn.
  const auto signature = in.signatureUrl.empty() ? std::nullopt : Url::external(in.signatureUrl);
  if (signature)
    h.empty("img", {{"class", "orp-idcard-signature"},
                    {"src", *signature},
                    {"alt", "Signature électronique"}});
  else
    h.element("span", {{"class", "orp-idcard-signature-line"}}, "");
  h.close("div");
  h.close("div");
}

// The id student-card-area is what kCardAreaSelector names for the PNG export, and the print
// styles size the card through the classes orp-idcard-area and orp-idcard: renaming one of them
// means changing those places too.
void writeCard(Html& h, const CardInputs& in) {
  const auto v = cardValues(in);
  h.open("div", {{"class", "orp-idcard-area"}, {"id", "student-card-area"}});
  h.open("div", {{"class", "orp-idcard"}, {"id", "student-card"}});
  writeStripe(h);
  writeHeader(h, in, v);
  h.open("div", {{"class", "orp-idcard-body"}});
  h.element("div", {{"class", "orp-idcard-watermark"}, {"aria-hidden", "true"}}, in.schoolName);
  h.open("div", {{"class", "orp-idcard-photo"}});
  const auto photo = catalog::Student(in.student).photoUrl();
  // The initials stand in both when the student has no photo and when its address is not accepted.
  const auto url = photo.empty() ? std::nullopt : Url::external(photo);
  if (url)
    h.empty("img", {{"src", *url}, {"alt", "Photo"}});
  else
    h.element("span", {{"id", "student-card-initials"}}, v.initials);
  h.close("div");
  writeParticulars(h, in, v);
  writeQrZone(h, in, v);
  h.close("div");
  writeStripe(h);
  h.close("div");
  h.close("div");
}

// The icon is written right before the label, which is why the callers' labels begin with a space.
// Only the close button sets `escape`.
void writeFooterButton(Html& h, std::string_view id, std::string_view cls, std::string_view icon,
                       std::string_view label, const char* action, bool escape = false) {
  h.open("button", {{"type", "button"},
                    {"class", std::string(cls)},
                    {"id", std::string(id)},
                    {"data-action", action},
                    {"data-escape", escape}});
  widgets::writeIcon(h, icon);
  h.text(label);
  h.close("button");
}

}  // namespace

void writeCardDialog(Html& h, const CardInputs& in) {
  h.open("div", {{"class", "orp-idcard-overlay"}, {"id", "student-card-dialog"}});
  // The backdrop is a sibling of the dialog, so a click inside the dialog never closes it.
  h.element("div", {{"class", "orp-idcard-backdrop"}, {"data-action", kCardCloseAction}}, "");
  h.open("div", {{"class", "orp-idcard-dialog"},
                 {"role", "dialog"},
                 {"aria-modal", "true"},
                 {"aria-labelledby", "student-card-title"}});
  // The dialog takes its accessible name from this heading through aria-labelledby, so the two ids
  // must stay equal.
  h.element("h2", {{"class", "orp-idcard-dialog-title"}, {"id", "student-card-title"}},
            "Carte d'élève");
  writeCard(h, in);
  h.open("div", {{"class", "orp-idcard-footer"}});
  writeFooterButton(h, "student-card-close", "orp-button light", "close", " Fermer",
                    kCardCloseAction, true);
  writeFooterButton(h, "student-card-print", "orp-button light", "printer", " Imprimer",
                    kCardPrintAction);
  writeFooterButton(h, "student-card-png", "orp-button primary", "download", " Exporter PNG",
                    kCardPngAction);
  h.close("div");
  h.close("div");
  h.close("div");
}

Html cardDocument(const CardInputs& in) {
  Html card;
  writeCard(card, in);
  Html doc;
  // The scale comes from the paper: 180 mm × 0.4778 is about 86 mm and 113 mm × 0.4778 about 54
  // mm, so the three numbers change together. A transform leaves the layout box at its full 180 ×
  // 113 mm, so html and body are fixed at the paper's size and hide the overflow. The origin at 0
  // 0 keeps the shrunken card in the top left corner; the default origin, the centre, would move
  // it away from there.
  doc.raw(
         "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Carte "
         "d'élève</title>"
         "<link rel=\"stylesheet\" href=\"orp://app/assets/app.css\">"
         "<style>@page{size:86mm 54mm;margin:0}html,body{margin:0;padding:0;background:#fff;"
         "width:86mm;height:54mm;overflow:hidden}"
         "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
         // Drawn at the on-screen card's widest (180 mm, 680 px) and scaled down to 86 mm, so
         // the paper shows the layout the screen shows; a transform scales the text with the
         // boxes, where zoom left the text at full size and pushed half the card off the paper.
         ".orp-idcard-area{width:180mm!important;max-width:none!important;margin:0!important;"
         "transform:scale(0.4778);transform-origin:0 0}"
         ".orp-idcard{width:180mm!important;height:113mm!important;aspect-ratio:auto!important;"
         "border-radius:6.3mm!important;border:1.05mm solid #075985!important;"
         "box-shadow:none!important;box-sizing:border-box}</style></head><body>")
      .append(card)
      .raw("</body></html>");
  return doc;
}

}  // namespace orp::students
