#include "store/catalog_summary.hpp"

#include "core/json_fields.hpp"

#include <algorithm>

namespace orp::store {
namespace json = boost::json;

namespace {

const json::array& listOf(const json::object& catalog, std::string_view key) {
  static const json::array kNone;
  const auto* v = catalog.if_contains(key);
  return v && v->is_array() ? v->get_array() : kNone;
}

std::string firstCurrency(const json::array& records) {
  if (records.empty()) return {};
  const auto* first = records.front().if_object();
  return first ? fields::text(*first, "devise") : std::string();
}

void addTo(std::vector<std::pair<std::string, double>>& totals, const std::string& code,
           double amount) {
  for (auto& [known, sum] : totals)
    if (known == code) {
      sum += amount;
      return;
    }
  totals.emplace_back(code, amount);
}

// The currencies of the document's first records, as home names them.
void nameCurrencies(CatalogSummary& s, const json::object& catalog) {
  s.currency = firstCurrency(listOf(catalog, "payments"));
  if (s.currency.empty()) s.currency = firstCurrency(listOf(catalog, "devises"));
  if (s.currency.empty()) s.currency = "FC";
  s.expenseCurrency = firstCurrency(listOf(catalog, "expenses"));
  if (s.expenseCurrency.empty()) s.expenseCurrency = s.currency;
}

void countLists(CatalogSummary& s, const json::object& catalog) {
  s.students = listOf(catalog, "students").size();
  s.payments = listOf(catalog, "payments").size();
  s.expenses = listOf(catalog, "expenses").size();
}

std::string codeOf(const json::value* record) {
  const auto* r = record ? record->if_object() : nullptr;
  return r ? fields::text(*r, "devise") : std::string();
}

double amountOf(const json::value* record) {
  const auto* r = record ? record->if_object() : nullptr;
  return r ? fields::numberOr0(*r, "montant") : 0;
}

}  // namespace

CatalogSummary CatalogSummary::of(const json::object& catalog) {
  CatalogSummary s;
  countLists(s, catalog);
  nameCurrencies(s, catalog);
  const auto sum = [](const json::array& records, const std::string& fallback, auto& totals) {
    for (const auto& record : records)
      if (record.is_object()) {
        const auto code = codeOf(&record);
        addTo(totals, code.empty() ? fallback : code, amountOf(&record));
      }
  };
  sum(listOf(catalog, "payments"), s.currency, s.received);
  sum(listOf(catalog, "expenses"), s.expenseCurrency, s.spent);
  return s;
}

json::object CatalogSummary::toJson() const {
  const auto amounts = [](const std::vector<std::pair<std::string, double>>& totals) {
    json::array out;
    for (const auto& [code, sum] : totals) out.push_back(json::array{json::string(code), sum});
    return out;
  };
  return {{"version", 1},
          {"students", students},
          {"payments", payments},
          {"expenses", expenses},
          {"currency", currency},
          {"expense_currency", expenseCurrency},
          {"received", amounts(received)},
          {"spent", amounts(spent)}};
}

std::optional<CatalogSummary> CatalogSummary::fromJson(const json::value& value) {
  const auto* o = value.if_object();
  if (!o || fields::integerOr0(o->if_contains("version")) != 1) return std::nullopt;
  CatalogSummary s;
  const auto count = [&](std::string_view key, std::size_t& into) {
    const auto* v = o->if_contains(key);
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
  const auto amounts = [&](std::string_view key, auto& into) {
    const auto* v = o->if_contains(key);
    if (!v || !v->is_array()) return false;
    for (const auto& item : v->get_array()) {
      const auto* pair = item.if_array();
      if (!pair || pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_number())
        return false;
      into.emplace_back(std::string((*pair)[0].get_string()), (*pair)[1].to_number<double>());
    }
    return true;
  };
  if (!count("students", s.students) || !count("payments", s.payments) ||
      !count("expenses", s.expenses) || !text("currency", s.currency) ||
      !text("expense_currency", s.expenseCurrency) || !amounts("received", s.received) ||
      !amounts("spent", s.spent))
    return std::nullopt;
  return s;
}

void SummaryIndex::Amounts::add(const json::value* record, int sign, bool first) {
  if (!record || !record->is_object()) return;
  const auto code = codeOf(record);
  auto at = std::find_if(byCode.begin(), byCode.end(), [&](auto& c) { return c.code == code; });
  if (at == byCode.end()) at = byCode.insert(byCode.end(), Currency{code, 0, 0});
  at->sum += sign * amountOf(record);
  at->records = static_cast<std::size_t>(static_cast<long long>(at->records) + sign);
  if (at->records == 0) {
    byCode.erase(at);
  } else if (first && sign > 0) {
    // Put first in the list: now the first of its currency met.
    std::rotate(byCode.begin(), at, at + 1);
  } else {
    orderKnown = false;
  }
}

void SummaryIndex::Amounts::reorder(const json::array& list) {
  std::vector<Currency> ordered;
  for (const auto& record : list) {
    if (ordered.size() == byCode.size()) break;
    if (!record.is_object()) continue;
    const auto code = codeOf(&record);
    if (std::none_of(ordered.begin(), ordered.end(), [&](auto& c) { return c.code == code; }))
      if (const auto at =
              std::find_if(byCode.begin(), byCode.end(), [&](auto& c) { return c.code == code; });
          at != byCode.end())
        ordered.push_back(*at);
  }
  byCode = std::move(ordered);
  orderKnown = true;
}

SummaryIndex::SummaryIndex(const json::object& catalog) {
  for (auto [list, amounts] : {std::pair{"payments", &received_}, std::pair{"expenses", &spent_}})
    for (const auto& record : listOf(catalog, list)) amounts->add(&record, 1, false);
  received_.orderKnown = spent_.orderKnown = false;
  refresh(catalog);
}

bool SummaryIndex::apply(const CatalogEdit& edit, const json::object& catalog) {
  using Kind = CatalogEdit::Kind;
  if (edit.kind == Kind::Document) return false;
  Amounts* amounts = edit.list == "payments"   ? &received_
                     : edit.list == "expenses" ? &spent_
                                               : nullptr;
  if (amounts) {
    const auto& list = listOf(catalog, edit.list);
    if (edit.kind != Kind::Insert) amounts->add(edit.before, -1, false);
    if (edit.kind != Kind::Erase)
      amounts->add(&list[edit.position], 1, edit.kind == Kind::Insert && edit.position == 0);
  }
  if (amounts || edit.list == "students" || edit.list == "devises") refresh(catalog);
  return true;
}

void SummaryIndex::refresh(const json::object& catalog) {
  for (auto [list, amounts] : {std::pair{"payments", &received_}, std::pair{"expenses", &spent_}})
    if (!amounts->orderKnown) amounts->reorder(listOf(catalog, list));
  CatalogSummary s;
  countLists(s, catalog);
  nameCurrencies(s, catalog);
  for (const auto& c : received_.byCode)
    addTo(s.received, c.code.empty() ? s.currency : c.code, c.sum);
  for (const auto& c : spent_.byCode)
    addTo(s.spent, c.code.empty() ? s.expenseCurrency : c.code, c.sum);
  summary_ = std::move(s);
}

}  // namespace orp::store
