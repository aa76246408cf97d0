#pragma once
// The student payment page: what the student owes per fee, the form that records a payment
// (offline as well), the payment history and the receipt panel. Its figures are payment_page's;
// this is the page's state, actions and markup.
#include "cashier/fee_amounts.hpp"
#include "cashier/payment_entry.hpp"
#include "cashier/payment_index.hpp"
#include "cashier/payment_page.hpp"
#include "cashier/student_fees.hpp"
#include "format/money.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "store/catalog_cache.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::cashier {

struct PaymentForm {
  std::string label;  // empty: the first fee type
  std::string amountText;
  bool payAll = false;
  std::optional<std::string> error;
  // Carried by the form; a submit of a revision already taken records nothing.
  std::uint64_t revision = 1;
  bool saving = false;
};

struct ReceiptPanel {
  std::optional<json::object> payment;  // the selected payment (a copy)
  std::optional<std::string> serverHtml;
  bool loading = false;
  // Each request carries the generation it was made in; an answer of an older one is dropped.
  std::uint64_t generation = 0;
  bool printWhenReady = false;
};

struct PageInputs {
  const json::object* catalog = nullptr;
  const session::SessionRecord* session = nullptr;
  const PaymentIndex* index = nullptr;
  std::string studentId;
};

// "Paiement de 10 000 FC enregistré.": the confirmation once the payment is recorded.
std::string paymentSavedText(const json::object& payment);

web::Html renderStudentPayments(const PageInputs& in, const HistoryFilters& filters,
                                const PaymentForm& form, const ReceiptPanel& receipt);

class StudentPaymentsScreen : public shell::Screen {
 public:
  // Shown at "/eleves/:id/paiements/recu/:paiement", the page opens on that payment's receipt.
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  const PaymentIndex& index(shell::ScreenContext& ctx);
  const json::object* student(shell::ScreenContext& ctx);
  // The shown student's payment with that uuid, else with that id.
  const json::object* shownPayment(shell::ScreenContext& ctx, std::string_view uuid,
                                   std::string_view id);
  void followReceipt(shell::ScreenContext& ctx);
  void save(const json::object& fields, shell::ScreenContext& ctx);
  void openReceipt(const json::object& payment, shell::ScreenContext& ctx);
  void printReceipt(shell::ScreenContext& ctx, std::vector<web::Effect>& effects);

  HistoryFilters filters_;
  PaymentForm form_;
  ReceiptPanel receipt_;
  // The shown student's payments: one pass over the payments when the page opens (the whole
  // school's index would take a hundred times longer), then kept up to date by each change.
  store::CatalogCache<PaymentIndex, std::string> index_;
};

// The form's place when the student's class is charged no fee at all.
inline constexpr const char* kNoPayableFeeText =
    "Aucun frais n’est exigé pour la classe de cet élève.";

inline constexpr const char* kPayFeeAction = "pay-fee";
inline constexpr const char* kPayAllAction = "pay-all";
inline constexpr const char* kPayAmountAction = "pay-amount";
inline constexpr const char* kPaySaveAction = "pay-save";
inline constexpr const char* kPayFilterAction = "pay-filter";
inline constexpr const char* kPayReceiptAction = "pay-receipt";
inline constexpr const char* kPayPrintAction = "pay-print";
inline constexpr const char* kPayReceiptCloseAction = "pay-receipt-close";
inline constexpr const char* kPayReceiptPrintAction = "pay-receipt-print";

}  // namespace orp::cashier
