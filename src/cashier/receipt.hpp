#pragma once
// The local payment receipt for 72 mm roll paper, drawn from the payment record alone so that a
// receipt can be handed over offline, and the document it is printed in.
#include "web/html.hpp"
#include "web/page.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace orp::cashier {

struct ReceiptInputs {
  const boost::json::object* payment = nullptr;
  const boost::json::object* student = nullptr;
  std::string schoolName;     // "Établissement" when empty
  std::string schoolAddress;  // may be empty
  std::string logoUrl;        // may be empty
  std::string year;           // "—" when empty
  std::string agent;          // the signed-in user; the payment's agent when empty
};

// The article.orp-thermal-receipt as the receipt panel shows it.
web::Html localReceipt(const ReceiptInputs& inputs);
// The whole printable document around a receipt.
web::Html receiptDocument(const web::Html& receipt);
// Prints the receipt on 72 mm paper.
web::Effect printLocalReceipt(const ReceiptInputs& inputs);

// The server's receipt with its own buttons hidden on screen and in print.
std::string withHiddenReceiptButtons(std::string serverHtml);

}  // namespace orp::cashier
