#pragma once
// Amounts of money: digits with their currency code, and the amount in French words that every
// receipt prints after "MONTANT EN LETTRES :".
#include <boost/json/value.hpp>
#include "core/currency.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::format {

// "25 000 FC", "12,5 USD": French grouping (U+202F), at most three decimals rounded half away
// from zero, one ordinary space, then the code exactly as given.
std::string formatMoney(double amount, std::string_view currency = kDefaultCurrency);
inline std::string formatMoney(int amount, std::string_view currency = kDefaultCurrency) {
  return formatMoney(static_cast<double>(amount), currency);
}
// A record's amount: a number or numeric text; absent, empty and text that is not a number all
// count as 0, so a damaged record never prints "NaN".
std::string formatMoney(const boost::json::value* amount,
                        std::string_view currency = kDefaultCurrency);

// "Vingt-cinq mille francs congolais": the absolute amount rounded to a whole number, in words,
// then the currency word ("dollars" for "$"/"USD"/"usd", "euros" for "€"/"EUR"/"eur", else
// "francs congolais"), always in the plural.
std::string amountInWords(double amount, std::string_view currency = kDefaultCurrency);
inline std::string amountInWords(int amount, std::string_view currency = kDefaultCurrency) {
  return amountInWords(static_cast<double>(amount), currency);
}
std::string amountInWords(const boost::json::value* amount,
                          std::string_view currency = kDefaultCurrency);

// Amounts kept apart by currency, in the order the currencies are first met, so that francs and
// dollars are never added together.
class MoneyTotals {
 public:
  void add(std::string_view currency, double amount);
  double of(std::string_view currency) const;
  bool empty() const { return parts_.empty(); }
  const std::vector<std::pair<std::string, double>>& parts() const { return parts_; }
  // "45 855 785 FC · 350 USD"; formatMoney(0, fallback) when empty.
  std::string text(std::string_view fallback) const;

 private:
  std::vector<std::pair<std::string, double>> parts_;
};

}  // namespace orp::format
