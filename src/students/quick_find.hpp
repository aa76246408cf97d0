#pragma once
// Finding a student from a few keystrokes: by name in any word order, code, family code, the
// digits of the guardian's phone, or a payment's receipt reference. The index holds only the
// folded texts, packed, and the records' slots (see store::CatalogEdit); it follows the store's
// edits, so that the first keystroke after a payment recorded does not read the whole school.
#include "store/list_edits.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orp::students {

namespace json = boost::json;

// Results shown at most.
inline constexpr std::size_t kQuickFindLimit = 8;
// A payment reference is looked for from this many characters, so that a short name or code
// does not fill the results with receipts.
inline constexpr std::size_t kReferenceMinLength = 4;
// A phone is looked for from this many digits.
inline constexpr std::size_t kPhoneMinDigits = 4;
// The country's calling code, which a number typed in international form starts with.
inline constexpr std::string_view kCountryCode = "243";

struct QuickFindHit {
  const json::object* student = nullptr;
  const json::object* payment = nullptr;  // set when the hit is a receipt reference
};

class QuickFindIndex {
 public:
  explicit QuickFindIndex(const json::object& catalog);
  // Follows a student or a payment added first in its list, a student changed in place without a
  // new id and a payment given its server id (same reference, same student); false (built again)
  // for anything else.
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);

  // At most `limit` hits: the student whose code (or the payment whose reference) is the whole
  // text first, then students whose every word starts a word of their name or codes, then the
  // other students holding every word, or the phone digits, then payments whose reference holds
  // the text. In catalog order within each rank. Receipts only when `withPayments`.
  std::vector<QuickFindHit> find(std::string_view query, bool withPayments,
                                 std::size_t limit = kQuickFindLimit) const;

  // The students whose code is the whole text (letter case aside), in catalog order.
  std::vector<const json::object*> byCode(std::string_view code) const;

 private:
  static constexpr std::uint32_t kGone = ~std::uint32_t{0};
  // Each text ends with '\n', which no searched word holds; starts[i] is where entry i begins
  // and slots[i] the slot of its record, kGone once the record changed.
  struct Packed {
    std::string text;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> slots;
    void add(std::string_view entry, std::uint32_t slot);
    std::string_view entry(std::size_t i) const;
    // The entry holding the text at that offset.
    std::size_t entryAt(std::size_t offset) const;
    std::size_t size() const { return starts.size(); }
  };

  bool applyToStudents(const store::CatalogEdit& edit);
  bool applyToPayments(const store::CatalogEdit& edit);
  void addStudent(const json::object& student, std::uint32_t slot);
  void addPayment(const json::object& payment, std::uint32_t slot);
  const json::object* student(std::uint32_t slot) const;
  const json::object* payment(std::uint32_t slot) const;

  const json::array* students_ = nullptr;
  const json::array* payments_ = nullptr;
  // Both by student slot (the oldest first): the folded code, and the student's entry in names_
  // and phones_ (kGone for an item of the list that is no record).
  std::vector<std::string> codes_;
  std::vector<std::uint32_t> studentEntry_;
  std::size_t goneEntries_ = 0;
  Packed names_;   // full name, code and family code, folded
  Packed phones_;  // guardian phone digits, entry for entry with names_
  // The newest student with each id, by its text, and the ids of the payments passed over for
  // want of their student.
  std::unordered_map<std::string, std::uint32_t> studentById_;
  std::unordered_set<std::string> missingStudents_;
  Packed references_;                          // folded, one per payment of a known student
  std::vector<std::uint32_t> paymentStudent_;  // the student slot of each reference
};

// The digits of a text that holds only digits, blanks and the signs of a phone number (+ - . ( )
// /); empty otherwise.
std::string phoneDigits(std::string_view text);

}  // namespace orp::students
