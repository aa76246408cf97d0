#pragma once
// What home shows of the catalog: how many students, payments and expenses, and the amounts
// received and spent per currency. It is small, so it is stored beside the document at each whole
// save (home is drawn at start before the document is read, and the kept summary starts from it)
// and kept up to date with each edit (home is drawn again at every sync step without reading
// every payment).
#include "store/list_edits.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orp::store {

struct CatalogSummary {
  // A list's amounts by the records' own `devise` text ("" for none), in the order first met.
  struct Amount {
    std::string code;
    double sum = 0;
    std::size_t records = 0;
    bool operator==(const Amount&) const = default;
  };
  std::size_t students = 0, payments = 0, expenses = 0;
  std::string currency;         // the first payment's `devise`, else the first currency's, else FC
  std::string expenseCurrency;  // the first expense's `devise`, else `currency`
  std::vector<Amount> paid, spent;

  // Amounts by currency as home shows them: a record without a currency counts in `currency` (a
  // payment) or `expenseCurrency` (an expense).
  std::vector<std::pair<std::string, double>> received() const;
  std::vector<std::pair<std::string, double>> outgoing() const;

  static CatalogSummary of(const boost::json::object& catalog);
  boost::json::object toJson() const;
  // Nothing when the value is not a summary this version wrote.
  static std::optional<CatalogSummary> fromJson(const boost::json::value& value);
  bool operator==(const CatalogSummary&) const = default;
};

// A CatalogSummary of the store's document kept from edit to edit: a payment or an expense put
// in, replaced or taken out moves its amount from one currency to another without reading the
// others again.
class SummaryIndex {
 public:
  explicit SummaryIndex(const boost::json::object& catalog);
  // Starts from a summary known to describe the document (the one stored with it).
  explicit SummaryIndex(CatalogSummary known) : summary_(std::move(known)) {}
  bool apply(const CatalogEdit& edit, const boost::json::object& catalog);
  const CatalogSummary& summary() const { return summary_; }

 private:
  void refresh(const boost::json::object& catalog);

  CatalogSummary summary_;
  // False after an edit that may have moved the first record of a currency.
  bool paidOrderKnown_ = true, spentOrderKnown_ = true;
};

}  // namespace orp::store
