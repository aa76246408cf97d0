#include "cashier/payment_entry.hpp"

#include "cashier/fee_amounts.hpp"
#include "cashier/student_fees.hpp"
#include "catalog/records.hpp"
#include "core/currency.hpp"
#include "core/json_fields.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"

#include <optional>

namespace orp::cashier {

json::object withPaymentDefaults(json::object fields, const json::object* user) {
  if (!fields::isTruthy(fields, "agent"))
    fields["agent"] =
        user && fields::isTruthy(*user, "name") ? user->at("name") : json::value(kDefaultAgent);
  if (!fields::isTruthy(fields, "devise")) fields["devise"] = kDefaultCurrency;
  fields["statut"] = "Payé";
  return fields;
}

std::string localReference(std::int64_t nowMs) {
  auto digits = std::to_string(nowMs < 0 ? -nowMs : nowMs);
  if (digits.size() > 7) digits = digits.substr(digits.size() - 7);
  return "LOC" + digits;
}

Result<json::object> buildPayment(const json::object& catalog, const json::object& student,
                                  const PaymentEntry& entry, std::int64_t nowMs,
                                  const PaymentIndex* index) {
  if (entry.label.empty()) return makeError(std::string(kNoFeeMessage));
  const catalog::Student s(student);
  std::optional<PaymentIndex> own;
  if (!index) index = &own.emplace(PaymentIndex::ofStudent(catalog, s.id().text()));
  // The fee as the page's card and choice show it: a label the student's class is not charged
  // (no configuration, or only an inactive one) is not "already settled".
  const auto fees = studentFees(catalog, student, *index);
  const auto* fee = findFee(fees, entry.label);
  if (!fee || !fee->active) return makeError(std::string(kNotChargedMessage));
  if (fee->remaining <= 0) return makeError(std::string(kSettledMessage));
  const auto typed =
      entry.payAll ? std::optional<double>(fee->remaining) : format::parseAmount(entry.amountText);
  if (!typed || *typed <= 0) return makeError(std::string(kNoAmountMessage));
  const double amount = round2(*typed);
  if (amount <= 0) return makeError(std::string(kNoAmountMessage));
  if (amount > fee->remaining)
    return makeError("Le montant ne peut pas dépasser le reste (" +
                     format::formatMoney(fee->remaining, fee->currency) + ").");

  // The ids are copied as the catalog holds them (a number or a text).
  const auto* studentId = s.idValue();
  json::object record{{"eleve_id", studentId ? *studentId : json::value(nullptr)},
                      {"eleve", s.fullName()},
                      {"montant", fields::numberValue(amount)},
                      {"mode", "especes"},
                      {"frais", entry.label}};
  // The first active configuration of the label, as findFeeConfig finds it.
  if (const auto* v = fee->config->if_contains("frais_id")) record["frais_id"] = *v;
  if (const auto* v = fee->config->if_contains("id")) record["frais_ecole_id"] = *v;
  record["devise"] = fee->currency;
  record["reference"] = localReference(nowMs);
  return record;
}

}  // namespace orp::cashier
