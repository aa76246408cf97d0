#include "students/social_case_labels.hpp"

#include "core/json_fields.hpp"
#include "students/student_list.hpp"

#include <cmath>
#include <cstdio>

namespace orp::students {

FeeTitles feeTitles(const json::object& catalog) {
  FeeTitles titles;
  for (const auto& item : listOf(catalog, "fees"))
    if (const auto* fee = item.if_object())
      titles[fields::text(*fee, "id")] = fields::text(*fee, "intitule");
  return titles;
}

std::string_view constraintMode(const json::object& c) {
  const auto mode = fields::text(c, "mode");
  if (mode == "percent") return "percent";
  if (mode == "fixed") return "fixed";
  return "exempt";
}

std::string frenchNumber(double n, int maxDecimals) {
  if (!std::isfinite(n)) n = 0;
  const double scale = std::pow(10.0, maxDecimals);
  const double scaled = std::floor(std::fabs(n) * scale + 0.5);
  const double whole = std::floor(scaled / scale);
  auto fraction = static_cast<long long>(scaled - whole * scale);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  std::string out = n < 0 && scaled > 0 ? "-" : "";
  const std::string_view d(digits);
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += "\u202f";
    out += d[i];
  }
  if (fraction > 0) {
    std::string decimals = std::to_string(fraction);
    decimals.insert(0, static_cast<std::size_t>(maxDecimals) - decimals.size(), '0');
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    out += "," + decimals;
  }
  return out;
}

std::string constraintLabel(const json::object& c, const FeeTitles& titles) {
  std::string fee;
  const auto scope = fields::text(c, "frais_scope");
  if (scope == "all" || fields::isEmpty(c, "frais_id")) {
    fee = "Tous les frais";
  } else {
    const json::value id = fields::numberValue(fields::numberOr0(c, "frais_id"));
    const auto it = titles.find(fields::text(&id));
    fee = it == titles.end() ? "Frais" : it->second;
  }
  const auto mode = constraintMode(c);
  if (mode == "percent")
    return fee + " · paie " + frenchNumber(fields::numberOr0(c, "percent"), 2) + " %";
  if (mode == "fixed") return fee + " · paie " + frenchNumber(fields::numberOr0(c, "amount"), 3);
  return fee + " · exempté";
}

}  // namespace orp::students
