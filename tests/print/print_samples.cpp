// Writes, as JSON, one printable document per paper kind built by the print library, with the
// texts its PDF must hold and the one it must not (the print button). The end-to-end print test
// sends them through the host and reads the PDFs back.
#include "core/json_fields.hpp"
#include "print/documents.hpp"
#include "print/exports.hpp"
#include "print/qr.hpp"

#include <boost/json.hpp>

#include <iostream>
#include <string>

namespace {

using orp::print::Paper;
using orp::web::Html;
namespace json = boost::json;

constexpr const char* kQrPayload = "ELV-2025-0042";

Html withButton(Html body) {
  body.open("div", {{"class", "print-actions"}})
      .element("button", {{"class", "print-button"}}, "Bouton masqué")
      .close("div");
  return body;
}

Html receiptDocument() {
  Html doc;
  doc.raw(
      "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Reçu de "
      "Paiement</title><style>body{width:72mm;margin:0;font-family:Arial,sans-serif}"
      "</style></head><body>");
  Html body;
  body.element("p", "Reçu de paiement 72 mm");
  // Longer than a card, shorter than A4: the roll page must hold it all on one page.
  for (int line = 1; line <= 20; ++line) body.element("p", "Ligne " + std::to_string(line));
  doc.append(withButton(body));
  return doc.raw("</body></html>");
}

Html cardDocument() {
  Html doc;
  doc.raw(
      "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Carte</title>"
      "<style>body{margin:0;font-family:Arial,sans-serif}</style></head><body>");
  Html body;
  body.element("p", "Carte d’élève 86 × 54");
  doc.append(withButton(body));
  return doc.raw("</body></html>");
}

Html thermalResult() {
  Html body;
  body.element("p", "Résultat thermique 58 mm");
  body.open("div", {{"class", "qr-code"}});
  if (auto url = orp::print::qrImageUrl(kQrPayload))
    body.empty("img", {{"src", *url}, {"alt", "QR"}});
  body.close("div");
  return orp::print::thermalSheetDocument(withButton(body));
}

json::object sample(std::string_view paper, const Html& document, std::string_view text) {
  return {{"paper", paper}, {"html", document.str()}, {"text", text}, {"hidden", "Bouton masqué"}};
}

}  // namespace

int main() {
  Html list;
  list.element("h1", "Liste A4 portrait");
  Html landscape;
  landscape.element("h1", "Liste A4 paysage");
  Html result;
  result.open("div", {{"class", "a4-result"}}).element("h2", "Résultat A4").close("div");
  json::array samples{
      sample("A4", orp::print::a4Document(withButton(list)), "Liste A4 portrait"),
      sample("A4-landscape", orp::print::a4Document(withButton(landscape)), "Liste A4 paysage"),
      sample("A4", orp::print::resultA4Document(withButton(result)), "Résultat A4"),
      sample("72mm", receiptDocument(), "Reçu de paiement 72 mm"),
      sample("58mm", thermalResult(), "Résultat thermique 58 mm"),
      sample("card", cardDocument(), "Carte d’élève 86 × 54"),
  };
  samples[3].as_object()["last"] = "Ligne 20";
  samples[4].as_object()["qr"] = kQrPayload;
  // A CSV download as a screen asks for it, to be written by the page and the host.
  const auto csv = orp::print::downloadCsv("../cas-sociaux-2025-03-03.csv",
                                           {{"Élève", "Classe"}, {"Mbuyi, Jean", "=1+1"}});
  const json::object out{{"documents", samples}, {"csvEffect", csv.value}};
  std::cout << orp::fields::jsonText(out) << '\n';
  return 0;
}
