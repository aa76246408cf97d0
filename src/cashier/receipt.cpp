/*
 * Builds a payment receipt as HTML and hands it to the printer. localReceipt fills the body from
 * the payment, the student and the school's details, receiptDocument wraps it with the style sheet
 * into a complete page, and printLocalReceipt chains the two into an effect. The class names
 * written by the first must match the selectors in the style sheet. withHiddenReceiptButtons
 * stands apart: it takes a receipt page that already exists as text and hides its buttons.
 */
#include "cashier/receipt.hpp"
#include "core/currency.hpp"

#include "cashier/payment_entry.hpp"
#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "print/documents.hpp"
#include "print/exports.hpp"
#include "print/qr.hpp"
#include "store/catalog.hpp"

#include <algorithm>
#include <cctype>

namespace orp::cashier {

namespace json = boost::json;
using web::Html;

namespace {

constexpr web::Literal kReceiptStyle =
    "<style>"
    ":root{--receipt-body-width:72mm;--receipt-padding-x:1.4mm;--receipt-base-font:20px;"
    "--receipt-title-font:21px;--receipt-info-font:20px;--receipt-student-font:21px;"
    "--receipt-amount-font:28px;--receipt-footer-font:17.5px;--receipt-logo-size:44px;"
    "--receipt-qr-width:30mm;--receipt-qr-size:28mm}"
    "@page{size:auto;margin:0}"
    "*{box-sizing:border-box}"
    "html,body{width:var(--receipt-body-width);min-height:100%;margin:0 auto;padding:0;"
    "background:#fff;color:#000;font-family:Arial,sans-serif;font-size:var(--receipt-base-font);"
    "text-align:left;-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "body{padding:2mm var(--receipt-padding-x)}"
    ".orp-thermal-receipt{width:100%;margin:0;padding:0;background:#fff;color:#000;"
    "font-family:Arial,sans-serif;font-size:var(--receipt-base-font);text-align:left;"
    "box-shadow:none;border:none}"
    ".header{color:#000;padding:5px 2px;text-align:center;border:1px solid #000}"
    ".logo{display:block;width:var(--receipt-logo-size);max-width:var(--receipt-logo-size);"
    "height:auto;max-height:var(--receipt-logo-size)!important;object-fit:contain;"
    "margin:3px auto 4px}"
    ".receipt-title{font-size:var(--receipt-title-font);font-weight:bold;margin:2px 0;"
    "line-height:1.15;padding:0;border:none;text-align:center}"
    ".address{font-size:17.5px;margin:0 0 3px;padding:0 6px;line-height:1.25}"
    ".divider{border-top:1px dashed #000;margin:4px 0}"
    ".divider-thick{border-top:2px solid #000;margin:5px 0}"
    ".info-section{font-size:var(--receipt-info-font);margin:5px 0;line-height:1.28;"
    "padding:0 3px}"
    ".info-section>div{margin:2px 0}"
    ".info-label{font-weight:bold;color:#000}"
    ".nom-eleve{font-size:var(--receipt-student-font);font-weight:bold;color:#000;"
    "text-transform:uppercase}"
    ".amount-box{border:1px solid #000;padding:5px;margin:6px 0;text-align:center}"
    ".amount-label{font-size:19px;font-weight:bold;margin-bottom:2px}"
    ".amount{font-size:var(--receipt-amount-font);font-weight:bold;color:#000}"
    ".footer{font-size:var(--receipt-footer-font);text-align:center;margin-top:5px;color:#000;"
    "line-height:1.25}"
    ".qrcode{margin:6px auto;text-align:center;padding:1px;border:1px dashed #000;"
    "width:var(--receipt-qr-width)}"
    ".qrcode img,.qrcode svg{width:var(--receipt-qr-size)!important;"
    "height:var(--receipt-qr-size)!important;max-width:var(--receipt-qr-size)!important;"
    "max-height:var(--receipt-qr-size)!important}"
    ".qrcode>div{font-size:16px;margin-top:2px}"
    ".signature{text-align:right;font-style:italic;font-size:17.5px;margin-top:5px}"
    ".print-button,.print-btn,.print-actions,.button-group{display:none!important}"
    "@media print{@page{size:auto;margin:0}"
    "html,body{width:72mm!important;max-width:72mm!important;min-height:100%!important;"
    "margin:0 auto!important;padding:0!important}"
    "body{padding:1.5mm var(--receipt-padding-x)!important}}"
    "</style>";

// Only an empty text becomes a dash; one made of spaces is printed as it is.
std::string orDash(std::string text) {
  return text.empty() ? "—" : text;
}

void labelled(Html& h, std::string_view label, std::string_view value,
              web::Literal valueClass = "") {
  h.open("div");
  h.element("span", {{"class", "info-label"}}, label);
  h.text(" ");
  // Without a class the value is plain text beside its label; with one it gets its own span so the
  // style sheet can enlarge it, as for the student's name.
  if (valueClass.view().empty())
    h.text(value);
  else
    h.element("span", {{"class", std::string(valueClass.view())}}, value);
  h.close("div");
}

}  // namespace

Html localReceipt(const ReceiptInputs& in) {
  // Static so that the references below stay valid. A null payment or student then reads as a
  // record without fields, and the receipt is still produced with its fallback texts.
  static const json::object kNone;
  const auto& payment = in.payment ? *in.payment : kNone;
  const auto& student = in.student ? *in.student : kNone;
  const catalog::Payment p(payment);
  const catalog::Student s(student);
  const auto currency = p.currencyOrDefault();
  const auto reference = p.reference();
  // The title needs some number, so the payment's id stands in for a missing reference. The
  // RÉFÉRENCE line does not borrow it: with id 42 and no reference, the title ends in #42 and that
  // line shows a dash.
  const auto number = reference.empty() ? p.id().text() : reference;
  const auto date = p.date();
  const auto code = s.code();

  Html h;
  h.open("article", {{"class", "orp-thermal-receipt"}, {"id", "orp-thermal-receipt"}});
  h.open("div", {{"class", "header"}});
  h.empty("img", {{"class", "logo"}, {"src", print::printableLogo(in.logoUrl)}, {"alt", ""}});
  h.element("h2", {{"class", "receipt-title"}},
            in.schoolName.empty() ? "Établissement" : in.schoolName);
  if (!in.schoolAddress.empty()) h.element("p", {{"class", "address"}}, in.schoolAddress);
  h.element("h3", {{"class", "receipt-title"}}, "REÇU DE PAIEMENT #" + number);
  h.close("div");
  h.element("div", {{"class", "divider-thick"}}, "");

  h.open("section", {{"class", "info-section"}});
  labelled(h, "ÉLEVE :", s.fullName(), "nom-eleve");
  // The dash is put in before the section is added, so a student with no class in section
  // "Primaire" reads "— / Primaire".
  auto classe = orDash(s.className());
  if (const auto section = s.section(); !section.empty()) classe += " / " + section;
  labelled(h, "CLASSE :", classe);
  labelled(h, "CODE :", orDash(code));
  h.close("section");
  h.element("div", {{"class", "divider"}}, "");

  h.open("section", {{"class", "info-section"}});
  const auto frais = p.feeLabel();
  // A payment without a fee label is printed as MINERVAL instead of a dash.
  labelled(h, "INTITULÉ FRAIS :", frais.empty() ? "MINERVAL" : frais);
  labelled(h, "ANNÉE SCOLAIRE :", orDash(in.year));
  h.close("section");

  h.open("div", {{"class", "amount-box"}});
  h.element("div", {{"class", "amount-label"}}, "MONTANT PAYÉ");
  // Figures and words are both made from the same stored value and currency, so the two amounts on
  // the receipt describe the same payment. Change them together.
  h.element("div", {{"class", "amount"}},
            format::formatMoney(payment.if_contains("montant"), currency));
  h.close("div");

  h.open("section", {{"class", "info-section"}});
  labelled(h,
           "MONTANT EN LETTRES :", format::amountInWords(payment.if_contains("montant"), currency));
  h.close("section");

  h.open("section", {{"class", "info-section"}});
  // The name supplied by the caller comes first, then the one stored with the payment, then the
  // default, so this line is never left without a name.
  auto agent = in.agent.empty() ? p.agent() : in.agent;
  if (agent.empty()) agent = kDefaultAgent;
  labelled(h, "PERCEPTEUR :", text::upperCase(agent));
  labelled(h, "DATE ET HEURE:", format::formatReceiptDateTime(date));
  labelled(h, "RÉFÉRENCE :", orDash(reference));
  h.close("section");

  h.open("div", {{"class", "qrcode"}});
  // An empty code is never sent to the QR maker. That case and a failed image both end in the
  // words "Code absent", so the frame is never blank.
  const auto qr = code.empty() ? std::nullopt : print::qrImageUrl(code);
  if (qr) {
    h.empty("img", {{"src", *qr}, {"alt", "QR"}});
  } else {
    h.text("Code").raw("<br>").text("absent");
  }
  h.element("div", "Scannez pour vérifier");
  h.close("div");
  h.element("div", {{"class", "signature"}}, "Signature & cachet");
  h.open("footer", {{"class", "footer"}});
  h.text("Ce reçu est valide uniquement avec le cachet de l'école")
      .raw("<br>")
      .text("Merci pour votre confiance");
  h.close("footer");
  h.close("article");
  return h;
}

Html receiptDocument(const Html& receipt) {
  Html doc;
  // The style is embedded in the head, so the page depends on no outside sheet. Fixed markup goes
  // in with raw, and the receipt, already built as Html, is appended as it stands.
  doc.raw(
         "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\">"
         "<title>Reçu de Paiement</title>")
      .raw(kReceiptStyle)
      .raw("</head><body>")
      .append(receipt)
      .raw("</body></html>");
  return doc;
}

web::Effect printLocalReceipt(const ReceiptInputs& inputs) {
  // The paper choice goes with the 72mm body width in the style sheet; changing one calls for
  // changing the other.
  return print::printDocument(receiptDocument(localReceipt(inputs)), print::Paper::Receipt72mm);
}

std::string withHiddenReceiptButtons(std::string serverHtml) {
  // The search is for this exact lower-case tag. A text without it, such as a fragment or an empty
  // string, is returned unchanged and its buttons stay visible.
  const auto head = serverHtml.find("</head>");
  if (head == std::string::npos) return serverHtml;
  // Inserting just before the closing tag puts this rule after the page's own head styles, and
  // !important lets it win over ordinary rules that show the buttons.
  serverHtml.insert(head,
                    "<style>.button-group,.print-button,.return-button{display:none!important;}"
                    "</style>");
  return serverHtml;
}

}  // namespace orp::cashier
