#pragma once
// Finding a student from a few keystrokes: by name in any word order, code, family code, the
// digits of the guardian's phone, or a payment's receipt reference. The index is built once per
// catalog version and holds only the folded texts, packed, and pointers into the catalog.
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

struct QuickFindHit {
  const json::object* student = nullptr;
  const json::object* payment = nullptr;  // set when the hit is a receipt reference
};

class QuickFindIndex {
 public:
  explicit QuickFindIndex(const json::object& catalog);

  // At most `limit` hits: the student whose code (or the payment whose reference) is the whole
  // text first, then students whose every word starts a word of their name or codes, then the
  // other students holding every word, or the phone digits, then payments whose reference holds
  // the text. In catalog order within each rank. Receipts only when `withPayments`.
  std::vector<QuickFindHit> find(std::string_view query, bool withPayments,
                                 std::size_t limit = kQuickFindLimit) const;

  // The students whose code is the whole text (letter case aside), in catalog order.
  std::vector<const json::object*> byCode(std::string_view code) const;

 private:
  // Each text ends with '\n', which no searched word holds; starts_[i] is where entry i begins.
  struct Packed {
    std::string text;
    std::vector<std::uint32_t> starts;
    void add(std::string_view entry);
    std::string_view entry(std::size_t i) const;
    // The entry holding the text at that offset.
    std::size_t entryAt(std::size_t offset) const;
    std::size_t size() const { return starts.size(); }
  };

  std::vector<const json::object*> students_;
  std::vector<std::string> codes_;  // folded, one per student
  Packed names_;                    // full name, code and family code, folded
  Packed phones_;                   // guardian phone digits
  std::vector<const json::object*> payments_;
  std::vector<std::uint32_t> paymentStudent_;  // index into students_
  Packed references_;                          // folded, one per payment of a known student
};

// The digits of a text that holds only digits, blanks and the signs of a phone number (+ - . ( )
// /); empty otherwise.
std::string phoneDigits(std::string_view text);

}  // namespace orp::students
