#pragma once
// The payment the cashier records: the entry checked against what the student still owes, and
// the record handed to the catalog store.
#include "cashier/payment_index.hpp"
#include "core/result.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace orp::cashier {

namespace json = boost::json;

// The cashier's entry for a new payment.
struct PaymentEntry {
  std::string label;       // the selected fee label
  bool payAll = false;     // "Payer tout le reste du frais"
  std::string amountText;  // as typed: format::parseAmount reads it
};

inline constexpr std::string_view kNoFeeMessage = "Sélectionnez un type de frais.";
inline constexpr std::string_view kSettledMessage =
    "Ce type de frais est déjà soldé pour cet étudiant.";
inline constexpr std::string_view kNoAmountMessage = "Entrez un montant.";
inline constexpr std::string_view kNotChargedMessage =
    "Ce type de frais n’est pas exigé pour la classe de cet élève.";

// The fields handed to the catalog store's addPayment, or the sentence refusing the entry.
// `nowMs` makes the local reference ("LOC" and the last seven digits of the time).
Result<json::object> buildPayment(const json::object& catalog, const json::object& student,
                                  const PaymentEntry& entry, std::int64_t nowMs,
                                  const PaymentIndex* index = nullptr);

// The agent a payment names when the signed-in user has no name.
inline constexpr std::string_view kDefaultAgent = "La Direction";

// The record handed to the catalog store's addPayment: the fields with what the cashier adds to
// every payment, the agent (the signed-in `user`'s name, else kDefaultAgent) and the default
// currency when the fields name none, and the status "Payé". The store adds the identity only.
json::object withPaymentDefaults(json::object fields, const json::object* user);

// "LOC" followed by the last seven digits of the time in milliseconds.
std::string localReference(std::int64_t nowMs);

}  // namespace orp::cashier
