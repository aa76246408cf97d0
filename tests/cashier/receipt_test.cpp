/*
 * Renders receipts from small JSON records and looks for fragments that must or must not appear in
 * the HTML. localReceipt draws the receipt itself and receiptDocument wraps it in a complete page.
 * Their inputs point to the payment and student instead of holding them, so both records must
 * outlive the rendering. withHiddenReceiptButtons is separate and edits HTML text handed to it.
 */
#include "cashier/receipt.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::cashier {
namespace {

namespace json = boost::json;

TEST(Receipt, TextFollowsWhatThePaymentAndStudentHold) {
  // The first case shows the cashier's name from the inputs, upper-cased with its accents, and not
  // the payment's agent. In the second, the title falls back to the payment id while the reference
  // line shows a dash, the fee falls back to MINERVAL, and a missing section takes its slash with
  // it. Without a student code there is no QR image.
  const struct {
    const char* name;
    const char* payment;
    const char* student;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {"complete",
       R"({"id":9,"reference":"LOC1234567","frais":"MINERVAL","montant":25000,"devise":"FC",
           "date":"2025-03-03T14:05:00","agent":"Grâce"})",
       R"({"nom":"Kasongo","prenom":"Jean","classe":"6e A","section":"Primaire","code":"EL-57"})",
       {"REÇU DE PAIEMENT #LOC1234567", "ÉLEVE :", "6e A / Primaire",
        "Vingt-cinq mille francs congolais", "PERCEPTEUR :</span> CAISSE ÉLÉONORE D’ŒUVRE",
        // No school logo: the print carries the built-in one, which it could not fetch.
        "class=\"logo\" src=\"data:image/png;base64,",
        "DATE ET HEURE:</span> lundi 3 mars 2025 à 14:05", "RÉFÉRENCE :</span> LOC1234567",
        "alt=\"QR\"", "data:image/svg+xml;base64,"},
       {"Code<br>absent", "api.qrserver"}},
      {"no reference, frais, section, code or date",
       R"({"id":9,"montant":25000,"devise":"USD"})",
       R"({"nom":"Kasongo","classe":"6e A"})",
       {"REÇU DE PAIEMENT #9", "RÉFÉRENCE :</span> —", "INTITULÉ FRAIS :</span> MINERVAL",
        "CLASSE :</span> 6e A</div>", "CODE :</span> —", "Code<br>absent",
        "Vingt-cinq mille dollars", "— à —", "25\u202f000 USD"},
       {"alt=\"QR\"", " / "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payment = json::parse(c.payment).as_object();
    const auto student = json::parse(c.student).as_object();
    ReceiptInputs in{&payment, &student,    "Complexe Scolaire",      "",
                     "",       "2024-2025", "Caisse Éléonore d’œuvre"};
    const auto html = localReceipt(in).str();
    for (const auto* s : c.shown) EXPECT_NE(html.find(s), std::string::npos) << s;
    for (const auto* s : c.hidden) EXPECT_EQ(html.find(s), std::string::npos) << s;
  }
}

TEST(Receipt, DocumentAndServerReceiptButtons) {
  const json::object payment{{"id", 1}, {"montant", 1}};
  // Sets the payment and nothing else; the title then falls back to "Établissement".
  ReceiptInputs in;
  in.payment = &payment;
  const auto doc = receiptDocument(localReceipt(in)).str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(doc.rfind("<!DOCTYPE html><html lang=\"fr\">", 0), 0u);
  EXPECT_NE(doc.find("<title>Reçu de Paiement</title>"), std::string::npos);
  EXPECT_NE(doc.find("--receipt-body-width:72mm"), std::string::npos);
  EXPECT_NE(doc.find("<h2 class=\"receipt-title\">Établissement</h2>"), std::string::npos);
  // Text without a closing head tag comes back unchanged. With two of them, the style goes before
  // the first and the second is left alone.
  EXPECT_EQ(withHiddenReceiptButtons("<p>x</p>"), "<p>x</p>");
  EXPECT_EQ(withHiddenReceiptButtons("<head></head><head></head>"),
            "<head><style>.button-group,.print-button,.return-button{display:none!important;}"
            "</style></head><head></head>");
}

}  // namespace
}  // namespace orp::cashier
