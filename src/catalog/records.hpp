#pragma once
// Typed read-only views over the catalog's records. A view wraps the record's JSON object as the
// server sent it (nothing is copied; unknown members stay where they are) and reads each member
// in one place, with the data's coercions: ids compared as text, amounts that may be numeric
// text, absent and null taken alike. Screens and rules read records through these views; only
// the store's merge and the code that writes a record look at its members by key.
#include "core/currency.hpp"
#include "core/json_fields.hpp"
#include "store/catalog.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orp::catalog {

namespace json = boost::json;

// A record's id the way the server and the store compare ids: by their text, so that 57 and
// "57" are one id. Empty when the member is absent or null.
class Id {
 public:
  Id() = default;
  explicit Id(std::string text) : text_(std::move(text)) {}
  explicit Id(const json::value* v) : text_(fields::text(v)) {}

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // Whether a stored member names this id (a number or a text; absent matches the empty id).
  bool matches(const json::value* v) const;

  friend bool operator==(const Id&, const Id&) = default;
  friend auto operator<=>(const Id&, const Id&) = default;
  friend bool operator==(const Id& id, std::string_view text) { return id.text_ == text; }

 private:
  std::string text_;
};

// The members every record may carry, read the same way for all of them.
class Record {
 public:
  explicit Record(const json::object& record) : record_(&record) {}

  // The record itself, for the code that writes it or hands it on whole.
  const json::object& record() const { return *record_; }
  Id id() const { return Id(member("id")); }
  // The id as it is stored, for scans that compare many records with one id.
  const json::value* idValue() const { return member("id"); }
  std::string uuid() const { return text("uuid"); }
  // Made or changed on this computer and not yet confirmed by the server.
  bool isLocal() const { return fields::isTruthy(member("local")); }

 protected:
  const json::value* member(std::string_view key) const { return record_->if_contains(key); }
  std::string text(std::string_view key) const { return fields::text(member(key)); }
  double number(std::string_view key) const { return fields::numberOr0(member(key)); }
  std::optional<double> optionalNumber(std::string_view key) const {
    return fields::number(member(key));
  }
  Id idOf(std::string_view key) const { return Id(member(key)); }
  // A currency code member, the default currency when it is absent or empty.
  std::string currencyOr(std::string_view key) const {
    auto code = text(key);
    return code.empty() ? std::string(kDefaultCurrency) : code;
  }
  // A text member as stored, without a copy ("" when absent or not a text).
  std::string_view textView(std::string_view key) const {
    const auto* v = member(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
  }

 private:
  const json::object* record_;
};

// The records of one catalog list as views; members that are not objects are passed over.
template <class View>
class Records {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = View;

    iterator() = default;
    iterator(const json::value* at, const json::value* end) : at_(at), end_(end) { skip(); }
    View operator*() const { return View(at_->get_object()); }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    void skip() {
      while (at_ != end_ && !at_->is_object()) ++at_;
    }
    const json::value* at_ = nullptr;
    const json::value* end_ = nullptr;
  };

  Records() = default;
  explicit Records(const json::array* list) : list_(list) {}
  iterator begin() const {
    return list_ ? iterator(list_->data(), list_->data() + list_->size()) : iterator();
  }
  iterator end() const {
    const auto* last = list_ ? list_->data() + list_->size() : nullptr;
    return iterator(last, last);
  }
  bool empty() const { return begin() == end(); }
  // The list as stored (for positions, and for the code that writes it).
  const json::array* array() const { return list_; }

  // The first record with that id, compared as text.
  std::optional<View> find(const Id& id) const {
    if (id.empty()) return std::nullopt;
    for (View record : *this)
      if (id.matches(record.idValue())) return record;
    return std::nullopt;
  }
  std::optional<View> find(const json::value* id) const { return find(Id(id)); }

  // The first record with that uuid, which a record keeps when a sync gives it the server's id.
  std::optional<View> findByUuid(std::string_view uuid) const {
    if (uuid.empty()) return std::nullopt;
    const Id wanted{std::string(uuid)};
    for (View record : *this)
      if (wanted.matches(record.record().if_contains("uuid"))) return record;
    return std::nullopt;
  }

 private:
  const json::array* list_ = nullptr;
};

// The records of one list by id (compared as text, the first in list order for an id several
// share, as Records::find): one pass, for code that looks up many ids in a long list.
template <class View>
class RecordsById {
 public:
  explicit RecordsById(const Records<View>& records) {
    for (View record : records)
      if (auto id = record.id(); !id.empty()) byId_.try_emplace(id.text(), &record.record());
  }
  std::optional<View> find(const Id& id) const {
    const auto at = byId_.find(id.text());
    if (at == byId_.end()) return std::nullopt;
    return View(*at->second);
  }

 private:
  std::unordered_map<std::string, const json::object*> byId_;
};

// One entry of a student's school path (`parcours`): the student's class in one school year.
class PathEntry : public Record {
 public:
  using Record::Record;
  std::string year() const { return text("annee"); }
  Id yearId() const { return idOf("annee_id"); }
  Id sectionId() const { return idOf("section_id"); }
  std::string section() const { return text("section"); }
  Id classId() const { return idOf("classe_id"); }
  std::string className() const { return text("classe"); }
  Id optionId() const { return idOf("option_id"); }
  std::string option() const { return text("option"); }
  Id indiceId() const { return idOf("indice_id"); }
  std::string indice() const { return text("indice"); }
  std::string code() const { return text("code"); }
  bool isFinished() const { return fields::isTruthy(member("is_finished")); }
};

class Student : public Record {
 public:
  using Record::Record;
  std::string code() const { return text("code"); }
  std::string nom() const { return text("nom"); }
  std::string postnom() const { return text("postnom"); }
  std::string prenom() const { return text("prenom"); }
  // `nom`, `postnom` and `prenom`, the non-empty ones, joined by single spaces
  // (store::studentFullName).
  std::string fullName() const;
  std::string sexe() const { return text("sexe"); }
  std::string birthDate() const { return text("date_naissance"); }
  // The birth date as a calendar day: its first ten characters (year-month-day), so that a
  // stored value with a time is never moved to another day by the time zone.
  std::string birthDay() const;
  std::string birthPlace() const { return text("lieu_naissance"); }
  std::string photoUrl() const { return text("photo_url"); }
  std::string createdAt() const { return text("created_at"); }

  Id sectionId() const { return idOf("section_id"); }
  std::string section() const { return text("section"); }
  Id classId() const { return idOf("classe_id"); }
  std::string className() const { return text("classe"); }
  Id optionId() const { return idOf("option_id"); }
  std::string option() const { return text("option"); }
  Id indiceId() const { return idOf("indice_id"); }
  std::string indice() const { return text("indice"); }
  Id etatId() const { return idOf("etat_id"); }
  std::string etat() const { return text("etat"); }
  // "nouveau" or "ancien" as stored (anything else is kept as it is).
  std::string seniority() const { return text("anciennete"); }

  Id familyId() const { return idOf("famille_id"); }
  std::string family() const { return text("famille"); }
  std::string familyCode() const { return text("famille_code"); }
  std::string guardianNom() const { return text("tuteur_nom"); }
  std::string guardianPostnom() const { return text("tuteur_postnom"); }
  std::string guardianPrenom() const { return text("tuteur_prenom"); }
  std::string guardianPhone() const { return text("tuteur_telephone"); }
  std::string guardianAddress() const { return text("tuteur_adresse"); }

  // The social-case marker `cas_id` (1 for a social case; older records carry the type's id).
  double socialCaseMarker() const { return number("cas_id"); }
  Id socialCaseTypeId() const { return idOf("social_case_type_id"); }
  // The case a record names itself: `social_case_type_id`, else `cas_id` (0 for none).
  double ownSocialCase() const;
  Id socialCasePersonnelUserId() const { return idOf("social_case_personnel_user_id"); }
  std::string socialCasePersonnel() const { return text("social_case_personnel"); }
  std::string socialCaseNotes() const { return text("social_case_notes"); }

  Records<PathEntry> path() const;
};

class Payment : public Record {
 public:
  using Record::Record;
  Id studentId() const { return idOf("eleve_id"); }
  const json::value* studentIdValue() const { return member("eleve_id"); }
  // The student's full name at the time of payment.
  std::string studentName() const { return text("eleve"); }
  double amount() const { return number("montant"); }
  // The currency code as stored, empty when absent.
  std::string currency() const { return text("devise"); }
  // The currency code, the default currency when none is stored.
  std::string currencyOrDefault() const { return currencyOr("devise"); }
  Id currencyId() const { return idOf("devise_id"); }
  std::string mode() const { return text("mode"); }
  // The fee type's label (`intitule`) the payment pays.
  std::string feeLabel() const { return text("frais"); }
  std::optional<double> feeId() const { return optionalNumber("frais_id"); }
  std::optional<double> feeConfigId() const { return optionalNumber("frais_ecole_id"); }
  std::string reference() const { return text("reference"); }
  std::string agent() const { return text("agent"); }
  std::string status() const { return text("statut"); }
  std::string date() const { return text("date"); }
  // The year-month-day part of the date, empty without a date.
  std::string day() const;
  // The instalment number as stored ("" when absent).
  std::string tranche() const { return text("tranche"); }
  // The student's class at the time of payment, as the payment carries it ("" when absent).
  std::string className() const { return text("classe"); }
  // The date as stored, without a copy, for scans over every payment ("" unless a text).
  std::string_view storedDate() const { return textView("date"); }
  // The date as stored, whatever its kind.
  const json::value* dateValue() const { return member("date"); }
};

// A fee type (`fees`).
class Fee : public Record {
 public:
  using Record::Record;
  std::string label() const { return text("intitule"); }
};

// What a fee costs in a section and class (`fee_configs`).
class FeeConfig : public Record {
 public:
  using Record::Record;
  Id feeId() const { return idOf("frais_id"); }
  std::string label() const { return text("intitule"); }
  // Empty means every section / every class.
  std::string section() const { return text("section"); }
  std::string className() const { return text("classe"); }
  Id sectionId() const { return idOf("section_id"); }
  Id classId() const { return idOf("classe_id"); }
  double amount() const { return number("montant"); }
  double amountNew() const { return number("montant_nouveau"); }
  double amountReturning() const { return number("montant_ancien"); }
  std::string currency() const { return currencyOr("devise"); }  // else the default currency
  // Absent counts as active.
  bool isActive() const { return fields::isNotFalse(member("is_active")); }
  // The currency code as stored, empty when absent (currency() puts the default in its place).
  std::string storedCurrency() const { return text("devise"); }
};

// How a social-case type reduces a fee.
class FeeConstraint : public Record {
 public:
  using Record::Record;
  // "all" applies to every fee; anything else (absent included) to the fee `frais_id` alone.
  bool coversEveryFee() const { return text("frais_scope") == "all"; }
  std::string scope() const { return text("frais_scope"); }
  Id feeId() const { return idOf("frais_id"); }
  // "percent", "fixed" or "exempt" (absent and unknown modes read as "exempt").
  std::string mode() const;
  double percent() const { return number("percent"); }
  double amount() const { return number("amount"); }
  // Empty when the constraint is not limited to a section / a class.
  Id sectionId() const { return idOf("section_id"); }
  Id classId() const { return idOf("classe_id"); }
};

// A social-case type (`social_cases`).
class SocialCaseType : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("cas"); }
  std::string description() const { return text("description"); }
  bool isActive() const { return fields::isNotFalse(member("is_active")); }
  Records<FeeConstraint> constraints() const;
};

// A social-case type given to a student (`student_social_cases`).
class SocialCaseAssignment : public Record {
 public:
  using Record::Record;
  Id studentId() const { return idOf("eleve_id"); }
  const json::value* studentIdValue() const { return member("eleve_id"); }
  Id typeId() const { return idOf("cas_social_id"); }
  Id personnelUserId() const { return idOf("personnel_user_id"); }
  std::string personnel() const { return text("personnel"); }
  std::string notes() const { return text("notes"); }
  bool isActive() const { return fields::isNotFalse(member("is_active")); }
};

class Expense : public Record {
 public:
  using Record::Record;
  std::string reason() const { return text("motif"); }
  // "depense" or "avance_salaire".
  std::string type() const { return text("type"); }
  bool isSalaryAdvance() const { return type() == "avance_salaire"; }
  double amount() const { return number("montant"); }
  std::string beneficiary() const { return text("beneficiaire"); }
  std::string currency() const { return text("devise"); }
  Id currencyId() const { return idOf("devise_id"); }
  std::string date() const { return text("date"); }
  // The first ten characters of the date (year-month-day).
  std::string day() const;
  std::string user() const { return text("user"); }
  std::string proofUrl() const { return text("preuve_url"); }
  // The currency code, the default currency when none is stored.
  std::string currencyOrDefault() const { return currencyOr("devise"); }
  // The date as stored, without a copy ("" unless a text).
  std::string_view storedDate() const { return textView("date"); }
  // The date as stored, whatever its kind.
  const json::value* dateValue() const { return member("date"); }
};

// A currency record (`devises`).
class Currency : public Record {
 public:
  using Record::Record;
  std::string code() const { return text("devise"); }
  std::string label() const { return text("label"); }
  // The label, else the code.
  std::string displayName() const;
};

// A staff user of the school (`users`).
class User : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("name"); }
  std::string fonction() const { return text("fonction"); }
  std::string email() const { return text("email"); }
};

// The small lists behind the choices: each names its entries by one member.
class Section : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("section"); }
};
class SchoolClass : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("classe"); }
  Id sectionId() const { return idOf("section_id"); }
};
class Option : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("option"); }
  Id sectionId() const { return idOf("section_id"); }
};
class Etat : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("etat"); }
};
class Indice : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("indice"); }
};
class Family : public Record {
 public:
  using Record::Record;
  std::string name() const { return text("nom_famille"); }
  std::string code() const { return text("code"); }
};

// The school's settings (`school_settings`).
class Settings {
 public:
  explicit Settings(const json::object* settings) : settings_(settings) {}
  bool socialCasesEnabled() const;
  // Absent counts as enabled.
  bool indicesEnabled() const;
  bool familyPaymentsEnabled() const;

 private:
  const json::object* settings_;
};

// The catalog document read through its lists.
class Catalog {
 public:
  explicit Catalog(const json::object& document) : document_(&document) {}
  const json::object& document() const { return *document_; }

  // A list by its name; an absent or malformed list reads as empty.
  const json::array& list(std::string_view name) const;
  template <class View>
  Records<View> records(std::string_view name) const {
    return Records<View>(&list(name));
  }

  Records<Student> students() const { return records<Student>("students"); }
  Records<Payment> payments() const { return records<Payment>("payments"); }
  Records<Fee> fees() const { return records<Fee>("fees"); }
  Records<FeeConfig> feeConfigs() const { return records<FeeConfig>("fee_configs"); }
  Records<SocialCaseType> socialCaseTypes() const {
    return records<SocialCaseType>("social_cases");
  }
  Records<SocialCaseAssignment> socialCaseAssignments() const {
    return records<SocialCaseAssignment>("student_social_cases");
  }
  Records<Expense> expenses() const { return records<Expense>("expenses"); }
  Records<Currency> currencies() const { return records<Currency>("devises"); }
  Records<User> users() const { return records<User>("users"); }
  Records<Section> sections() const { return records<Section>("sections"); }
  Records<SchoolClass> classes() const { return records<SchoolClass>("classes"); }
  Records<Option> options() const { return records<Option>("options"); }
  Records<Etat> etats() const { return records<Etat>("etats"); }
  Records<Indice> indices() const { return records<Indice>("indices"); }
  Records<Family> families() const { return records<Family>("families"); }
  Settings settings() const;

 private:
  const json::object* document_;
};

// The catalog's list of that name, an empty list when it is absent or not a list.
using store::listOf;

}  // namespace orp::catalog
