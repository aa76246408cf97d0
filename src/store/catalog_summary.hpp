#pragma once
// What home shows of the catalog: how many students, payments and expenses, and the amounts
// received and spent per currency. It is small, so it is stored beside the document at each whole
// save (home is drawn at start before the document is read) and kept up to date with each edit
// (home is drawn again at every sync step without reading every payment).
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
  std::size_t students = 0, payments = 0, expenses = 0;
  std::string currency;         // the first payment's `devise`, else the first currency's, else FC
  std::string expenseCurrency;  // the first expense's `devise`, else `currency`
  // Amounts by currency in the order each is first met in its list; a record without a currency
  // counts in `currency` (a payment) or `expenseCurrency` (an expense).
  std::vector<std::pair<std::string, double>> received, spent;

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
  bool apply(const CatalogEdit& edit, const boost::json::object& catalog);
  const CatalogSummary& summary() const { return summary_; }

 private:
  // One list's amounts by the record's own `devise` text ("" for none), in the order first met.
  struct Amounts {
    struct Currency {
      std::string code;
      double sum = 0;
      std::size_t records = 0;
    };
    std::vector<Currency> byCode;
    bool orderKnown = true;  // false after an edit that may have moved a first occurrence
    void add(const boost::json::value* record, int sign, bool first);
    void reorder(const boost::json::array& list);
  };
  void refresh(const boost::json::object& catalog);

  Amounts received_, spent_;
  CatalogSummary summary_;
};

}  // namespace orp::store
