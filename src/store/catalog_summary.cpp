/*
 * Works out the record counts and per-currency totals of a catalog document, either by reading its
 * payments and expenses once or by adjusting a kept result edit by edit. Both ways go through
 * count(), which also reports when the currencies may no longer be in order of first occurrence;
 * refresh() rereads a list only after such a report. Totals stay keyed by each record's raw
 * `devise` text, and the fallback currency is applied only when they are shown, so a change of
 * fallback needs no recount.
 */
#include "store/catalog_summary.hpp"
#include "core/currency.hpp"

#include "core/json_fields.hpp"
#include "store/catalog.hpp"

#include <algorithm>

namespace orp::store {
namespace json = boost::json;

namespace {

using Amounts = std::vector<CatalogSummary::Amount>;

std::string firstCurrency(const json::array& records) {
  if (records.empty()) return {};
  const auto* first = records.front().if_object();
  return first ? fields::text(*first, "devise") : std::string();
}

std::string codeOf(const json::value* record) {
  const auto* r = record ? record->if_object() : nullptr;
  return r ? fields::text(*r, "devise") : std::string();
}

double amountOf(const json::value* record) {
  const auto* r = record ? record->if_object() : nullptr;
  return r ? fields::numberOr0(*r, "montant") : 0;
}

// The currencies of the document's first records, as home names them, and the lists' sizes.
void describe(CatalogSummary& s, const json::object& catalog) {
  s.students = listOf(catalog, "students").size();
  s.payments = listOf(catalog, "payments").size();
  s.expenses = listOf(catalog, "expenses").size();
  // Only the first record is looked at: if the first payment has no `devise` but the second has
  // USD, the choice still passes to the devises list.
  s.currency = firstCurrency(listOf(catalog, "payments"));
  if (s.currency.empty()) s.currency = firstCurrency(listOf(catalog, "devises"));
  if (s.currency.empty()) s.currency = kDefaultCurrency;
  s.expenseCurrency = firstCurrency(listOf(catalog, "expenses"));
  // Has to come after `currency` has its final value, since it copies it.
  if (s.expenseCurrency.empty()) s.expenseCurrency = s.currency;
}

// Adds (sign 1) or takes back (-1) one record's amount. Returns false when the order of first
// occurrences may have changed (a record taken out, or put anywhere but first).
bool count(Amounts& amounts, const json::value* record, int sign, bool putFirst) {
  // A missing or non-object record carries no amount, so neither the totals nor their order
  // change.
  if (!record || !record->is_object()) return true;
  const auto code = codeOf(record);
  auto at = std::find_if(amounts.begin(), amounts.end(), [&](auto& a) { return a.code == code; });
  if (at == amounts.end()) at = amounts.insert(amounts.end(), {code, 0, 0});
  at->sum += sign * amountOf(record);
  at->records = static_cast<std::size_t>(static_cast<long long>(at->records) + sign);
  // Tested on the record count, not the sum: amounts of 50 and -50 add up to 0 but still keep
  // their currency listed. Erasing the entry also drops any rounding left in the sum, and the
  // other currencies keep their relative order.
  if (at->records == 0) {
    amounts.erase(at);
    return true;
  }
  if (sign > 0 && putFirst) {
    // The record now heads the list, so its currency comes first and the others keep their order:
    // [USD, FC] becomes [FC, USD] when an FC payment is put first.
    std::rotate(amounts.begin(), at, at + 1);
    return true;
  }
  return false;
}

// Puts the currencies back in the order of their first record in the list.
void reorder(Amounts& amounts, const json::array& list) {
  Amounts ordered;
  for (const auto& record : list) {
    // Stops once each currency has its place, so the rest of a long list is not read.
    if (ordered.size() == amounts.size()) break;
    if (!record.is_object()) continue;
    const auto code = codeOf(&record);
    if (std::any_of(ordered.begin(), ordered.end(), [&](auto& a) { return a.code == code; }))
      continue;
    if (const auto at =
            std::find_if(amounts.begin(), amounts.end(), [&](auto& a) { return a.code == code; });
        at != amounts.end())
      ordered.push_back(*at);
  }
  amounts = std::move(ordered);
}

std::vector<std::pair<std::string, double>> shown(const Amounts& amounts,
                                                  const std::string& fallback) {
  std::vector<std::pair<std::string, double>> totals;
  for (const auto& a : amounts) {
    // Records without a currency merge with those naming the fallback: 100 under "" and 50 under
    // FC show as a single FC 150, at the place of whichever came first.
    const auto& code = a.code.empty() ? fallback : a.code;
    const auto at =
        std::find_if(totals.begin(), totals.end(), [&](auto& t) { return t.first == code; });
    if (at != totals.end())
      at->second += a.sum;
    else
      totals.emplace_back(code, a.sum);
  }
  return totals;
}

}  // namespace

std::vector<std::pair<std::string, double>> CatalogSummary::received() const {
  return shown(paid, currency);
}

std::vector<std::pair<std::string, double>> CatalogSummary::outgoing() const {
  return shown(spent, expenseCurrency);
}

CatalogSummary CatalogSummary::of(const json::object& catalog) {
  CatalogSummary s;
  describe(s, catalog);
  // The result of count() can be ignored here: new currencies are appended while the list is read
  // from its start, which already gives the order of first occurrence.
  for (const auto& record : listOf(catalog, "payments")) count(s.paid, &record, 1, false);
  for (const auto& record : listOf(catalog, "expenses")) count(s.spent, &record, 1, false);
  return s;
}

json::object CatalogSummary::toJson() const {
  const auto amounts = [](const Amounts& list) {
    json::array out;
    // The counts are unsigned here and become int64 only once the JSON is written as text and
    // parsed again, which is the kind fromJson accepts.
    for (const auto& a : list) out.push_back(json::array{json::string(a.code), a.sum, a.records});
    return out;
  };
  return {{"version", 1},          {"students", students},   {"payments", payments},
          {"expenses", expenses},  {"currency", currency},   {"expense_currency", expenseCurrency},
          {"paid", amounts(paid)}, {"spent", amounts(spent)}};
}

std::optional<CatalogSummary> CatalogSummary::fromJson(const json::value& value) {
  const auto* o = value.if_object();
  if (!o || fields::integerOr0(o->if_contains("version")) != 1) return std::nullopt;
  const auto count = [](const json::value* v, std::size_t& into) {
    if (!v || !v->is_int64() || v->get_int64() < 0) return false;
    into = static_cast<std::size_t>(v->get_int64());
    return true;
  };
  const auto text = [&](std::string_view key, std::string& into) {
    const auto* v = o->if_contains(key);
    if (!v || !v->is_string()) return false;
    into = std::string(v->get_string());
    return true;
  };
  const auto amounts = [&](std::string_view key, Amounts& into) {
    const auto* v = o->if_contains(key);
    if (!v || !v->is_array()) return false;
    for (const auto& item : v->get_array()) {
      const auto* a = item.if_array();
      if (!a || a->size() != 3 || !(*a)[0].is_string() || !(*a)[1].is_number()) return false;
      CatalogSummary::Amount amount{std::string((*a)[0].get_string()), (*a)[1].to_number<double>(),
                                    0};
      if (!count(&(*a)[2], amount.records)) return false;
      into.push_back(std::move(amount));
    }
    return true;
  };
  CatalogSummary s;
  // All or nothing: one missing or mistyped field refuses the whole summary, so a half-filled one
  // is never returned.
  if (!count(o->if_contains("students"), s.students) ||
      !count(o->if_contains("payments"), s.payments) ||
      !count(o->if_contains("expenses"), s.expenses) || !text("currency", s.currency) ||
      !text("expense_currency", s.expenseCurrency) || !amounts("paid", s.paid) ||
      !amounts("spent", s.spent))
    return std::nullopt;
  return s;
}

SummaryIndex::SummaryIndex(const json::object& catalog) : summary_(CatalogSummary::of(catalog)) {
  paidOrderKnown_ = spentOrderKnown_ = false;
  refresh(catalog);
}

bool SummaryIndex::apply(const CatalogEdit& edit, const json::object& catalog) {
  using Kind = CatalogEdit::Kind;
  // A replaced document cannot be followed from an edit. False tells the caller that this index
  // still describes the former document and that a new one has to be built.
  if (edit.kind == Kind::Document) return false;
  const bool paid = edit.list == "payments", spent = edit.list == "expenses";
  if (paid || spent) {
    auto& amounts = paid ? summary_.paid : summary_.spent;
    auto& orderKnown = paid ? paidOrderKnown_ : spentOrderKnown_;
    const auto& list = listOf(catalog, edit.list);
    // A replacement runs both steps, taking the old record back and then adding the new one. With
    // USD 50 (1 record) and FC 100 (2 records), turning the USD payment into FC 80 erases USD and
    // leaves FC 180 (3 records). The new record is read from the list, so the document must
    // already hold the edit.
    if (edit.kind != Kind::Insert && !count(amounts, edit.before, -1, false)) orderKnown = false;
    if (edit.kind != Kind::Erase &&
        !count(amounts, &list[edit.position], 1, edit.kind == Kind::Insert && edit.position == 0))
      orderKnown = false;
  }
  // Students and devises change no amounts, but they do change a size or the fallback currency.
  if (paid || spent || edit.list == "students" || edit.list == "devises") refresh(catalog);
  return true;
}

void SummaryIndex::refresh(const json::object& catalog) {
  if (!paidOrderKnown_) reorder(summary_.paid, listOf(catalog, "payments"));
  if (!spentOrderKnown_) reorder(summary_.spent, listOf(catalog, "expenses"));
  paidOrderKnown_ = spentOrderKnown_ = true;
  // Cheap enough to redo in full at each edit, as it reads only list sizes and first records.
  describe(summary_, catalog);
}

}  // namespace orp::store
