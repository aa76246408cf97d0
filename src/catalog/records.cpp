/*
 * Supplies the longer reads behind the catalog views: id comparison, coerced members, nested lists
 * and settings switches. The views hold pointers into the JSON document, so it must outlive them
 * and the lists taken from them. A list or settings member of the wrong kind reads as missing
 * instead of failing.
 */
#include "catalog/records.hpp"

#include "store/catalog.hpp"

#include <algorithm>
#include <charconv>

namespace orp::catalog {

bool Id::matches(const json::value* v) const {
  // Ids are compared through their text; the common kinds are compared without building it.
  if (!v || v->is_null()) return text_.empty();
  if (const auto* s = v->if_string()) return *s == text_;
  if (v->is_int64() || v->is_uint64()) {
    char digits[24];
    // A 64-bit integer takes at most 20 characters, sign included, so the buffer always suffices
    // and ec needs no check.
    const auto [end, ec] = v->is_int64()
                               ? std::to_chars(digits, digits + sizeof digits, v->get_int64())
                               : std::to_chars(digits, digits + sizeof digits, v->get_uint64());
    return std::string_view(digits, static_cast<std::size_t>(end - digits)) == text_;
  }
  // Other kinds, such as doubles, go through the conversion the Id constructor uses, so both sides
  // are spelled alike.
  return fields::text(v) == text_;
}

std::string Student::fullName() const {
  return store::studentFullName(record());
}

// A type id of 0 or below counts as none: 0 with cas_id 4 gives 4, and a negative cas_id gives 0.
double Student::ownSocialCase() const {
  const auto own = number("social_case_type_id");
  return own > 0 ? own : std::max(0.0, number("cas_id"));
}

Records<PathEntry> Student::path() const {
  const auto* v = member("parcours");
  return Records<PathEntry>(v ? v->if_array() : nullptr);
}

std::string Student::birthDay() const {
  return fields::cutChars(birthDate(), 10);
}

std::string Payment::day() const {
  return fields::cutChars(date(), 10);
}

// The match is exact, so "Percent" reads as "exempt".
std::string FeeConstraint::mode() const {
  const auto mode = text("mode");
  return mode == "percent" || mode == "fixed" ? mode : std::string("exempt");
}

Records<FeeConstraint> SocialCaseType::constraints() const {
  const auto* v = member("constraints");
  return Records<FeeConstraint>(v ? v->if_array() : nullptr);
}

std::string Expense::day() const {
  return fields::cutChars(date(), 10);
}

std::string Currency::displayName() const {
  auto name = label();
  return name.empty() ? code() : name;
}

bool Settings::socialCasesEnabled() const {
  // The empty document turns social cases off; a document without settings keeps that default.
  return settings_ && fields::isNotFalse(*settings_, "social_cases_enabled");
}

// Without a settings object this gives true, while the other two switches give false.
bool Settings::indicesEnabled() const {
  return !settings_ || fields::isNotFalse(*settings_, "indices_enabled");
}

bool Settings::familyPaymentsEnabled() const {
  return settings_ && fields::isTruthy(*settings_, "family_payments_enabled");
}

const json::array& Catalog::list(std::string_view name) const {
  return listOf(*document_, name);
}

Settings Catalog::settings() const {
  const auto* v = document_->if_contains("school_settings");
  return Settings(v ? v->if_object() : nullptr);
}

}  // namespace orp::catalog
