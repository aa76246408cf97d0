#include "core/json_arena.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value_stack.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orp::json_arena {
namespace json = boost::json;

namespace {

// Boost.JSON 1.81 allocates a member name, and nothing else, with an alignment of one, and a
// text longer than its inline 14 characters, and nothing else, with the alignment of its
// 32-bit size (its characters following its size and capacity), each once, right after the
// parser hands it over: that is what lets the arena give the same bytes to every record.
// Another version parses the plain way until this has been checked again.
#if BOOST_VERSION == 108100
constexpr bool kSharingChecked = true;
#else
constexpr bool kSharingChecked = false;
#endif

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A monotonic arena that answers the allocation of a member name or a text it was told about
// with the bytes it gave the same characters before (the parser then writes the very same
// bytes there).
class SharingArena final : public json::memory_resource {
 public:
  // Tells where it is (make_shared_resource keeps it inside the storage it makes); its table of
  // texts grows with the text to parse, so that a small answer does not pay for a large one.
  SharingArena(SharingArena** where, std::size_t textSize)
      : texts_(std::clamp<std::size_t>(std::bit_ceil(textSize / 256), 16, kSharedTextSlots)) {
    *where = this;
  }
  // The next allocation is for this name, when it has the name's size plus its terminator;
  // `known` is where the arena already stored it, when the caller knows.
  void nameComing(std::string_view name, void* known = nullptr) {
    coming_ = name;
    known_ = known;
    last_ = nullptr;
  }
  // Where the name last told about was stored; null until its allocation came.
  char* lastName() const { return static_cast<char*>(last_); }
  // The next allocation is for a text value of these characters, when it has the size and
  // alignment of one; empty: for none.
  void textComing(std::string_view text) {
    text_ = text;
    textShared_ = false;
  }
  // Whether the text last told about was given bytes stored before.
  bool textShared() const { return textShared_; }
  // The tables are needed only while parsing; the arena lives on with the document.
  void parseFinished() {
    coming_ = text_ = {};
    names_.reset();
    std::vector<Text>().swap(texts_);
  }

 private:
  void* do_allocate(std::size_t size, std::size_t align) override {
    const auto name = std::exchange(coming_, std::string_view());
    void* known = std::exchange(known_, nullptr);
    const auto text = std::exchange(text_, std::string_view());
    if (align == 1 && name.data() != nullptr && size == name.size() + 1) {
      last_ = known ? known : sharedBytes(name, size);
      return last_;
    }
    if (align == alignof(std::uint32_t) && text.data() != nullptr &&
        size > text.size() + kTextHeader)
      return sharedText(text, size);
    return arena_.allocate(size, align);
  }
  // Equal texts are found by their hash in a table of fixed size: a text seen again soon (a
  // fee's label, a class, a student's name on each of its payments) is found, and the table
  // costs the same whatever the document.
  void* sharedText(std::string_view text, std::size_t size) {
    if (texts_.empty()) return arena_.allocate(size, alignof(std::uint32_t));
    auto& slot = texts_[std::hash<std::string_view>{}(text) & (texts_.size() - 1)];
    if (slot.bytes && slot.size == size && slot.text == text) {
      textShared_ = true;
      return slot.bytes;
    }
    // Compared later with the characters the parser writes into the arena, never with the
    // parser's own view of them: a text with escapes is read into a buffer the next one reuses.
    void* bytes = arena_.allocate(size, alignof(std::uint32_t));
    slot = {std::string_view(static_cast<char*>(bytes) + kTextHeader, text.size()), size, bytes};
    return bytes;
  }
  void* sharedBytes(std::string_view name, std::size_t size) {
    if (!names_) return arena_.allocate(size, 1);
    if (const auto it = names_->find(name); it != names_->end()) return it->second;
    void* bytes = arena_.allocate(size, 1);
    if (names_->size() < kMaxSharedNames) names_->emplace(std::string(name), bytes);
    return bytes;
  }
  // Nothing is given back before the arena goes as a whole; a shared name is freed with it.
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  json::monotonic_resource arena_;
  using Names = std::unordered_map<std::string, void*, NameHash, std::equal_to<>>;
  std::unique_ptr<Names> names_ = std::make_unique<Names>();
  std::string_view coming_;
  void* known_ = nullptr;
  void* last_ = nullptr;
  // A text's bytes: its size and capacity (32 bits each), its characters (at least), a zero.
  static constexpr std::size_t kTextHeader = 2 * sizeof(std::uint32_t);
  struct Text {
    std::string_view text;  // its characters, in the arena
    std::size_t size = 0;   // of the allocation
    void* bytes = nullptr;
  };
  std::vector<Text> texts_;
  std::string_view text_;
  bool textShared_ = false;
};

// Boost.JSON's own parse handler, telling the arena each member name and text before it is
// stored.
struct Handler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  Handler(unsigned char* buffer, std::size_t size) : stack(json::storage_ptr(), buffer, size) {}

  json::value_stack stack;
  SharingArena* arena = nullptr;
  std::string namePart;  // a name that came in pieces (escapes), as received so far
  bool textInPieces = false;
  // Texts up to this size are kept inside their value, without an allocation.
  static constexpr std::size_t kInlineChars = 14;
  // The records of a list name their members in the same order: the name last stored at each
  // place (nesting of objects, rank in the object) is nearly always the next one met there,
  // found so without hashing it.
  static constexpr std::size_t kDepths = 8, kRanks = 32;
  std::string_view lastAt[kDepths][kRanks] = {};
  std::vector<std::size_t> ranks;  // the next member's rank in each open object
  // How often the texts at one place (a member's rank in the objects at one nesting) were found
  // again: a place whose texts never repeat (uuids, times) is not looked up any more, which
  // spares most of the lookups' time.
  struct Tries {
    static constexpr std::uint32_t kJudgedAfter = 512, kWorthFrom = kJudgedAfter / 16;
    std::uint32_t tried = 0, found = 0;
    bool worth() const { return tried < kJudgedAfter || found >= kWorthFrom; }
    void count(bool shared) {
      if (tried < kJudgedAfter) ++tried, found += shared;
    }
  };
  Tries triesAt[kDepths][kRanks] = {};
  Tries anywhere;  // texts in lists, and places beyond those counted
  Tries* triesHere() {
    // The member's rank was counted on when its name came.
    auto* tries =
        ranks.empty() || ranks.size() > kDepths || ranks.back() == 0 || ranks.back() > kRanks
            ? &anywhere
            : &triesAt[ranks.size() - 1][ranks.back() - 1];
    return tries->worth() ? tries : nullptr;
  }

  std::string_view* placeOfNextName() {
    if (ranks.empty() || ranks.size() > kDepths || ranks.back() >= kRanks) return nullptr;
    return &lastAt[ranks.size() - 1][ranks.back()];
  }
  void tellName(std::string_view name) {
    auto* place = placeOfNextName();
    if (!ranks.empty()) ++ranks.back();
    const bool known = place && *place == name;
    arena->nameComing(name, known ? const_cast<char*>(place->data()) : nullptr);
    pending = known ? nullptr : place;
  }
  std::string_view* pending = nullptr;  // where to remember the name being stored
  void nameStored(std::size_t size) {
    if (pending && arena->lastName()) *pending = std::string_view(arena->lastName(), size);
    pending = nullptr;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    ranks.push_back(0);
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) {
    ranks.pop_back();
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    namePart.append(s.data(), s.size());
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t n, json::error_code&) {
    if (!namePart.empty()) namePart.append(s.data(), s.size());
    const std::string_view name =
        namePart.empty() ? std::string_view(s.data(), s.size()) : std::string_view(namePart);
    if (name.size() == n)
      tellName(name);
    else if (!ranks.empty())
      ++ranks.back();
    stack.push_key(s);
    nameStored(n);
    arena->nameComing({});
    namePart.clear();
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    textInPieces = true;
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    // A text in pieces is built in the stack's own memory first: it is not shared.
    auto* tries = textInPieces || s.size() <= kInlineChars ? nullptr : triesHere();
    if (tries) arena->textComing(std::string_view(s.data(), s.size()));
    stack.push_string(s);
    if (tries) tries->count(arena->textShared());
    arena->textComing({});
    textInPieces = false;
    return true;
  }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace

json::value parse(std::string_view text, boost::system::error_code& ec,
                  const json::parse_options& options) {
  if constexpr (!kSharingChecked)
    return json::parse(json::string_view(text.data(), text.size()), ec,
                       json::make_shared_resource<json::monotonic_resource>(), options);
  SharingArena* arena = nullptr;
  auto memory = json::make_shared_resource<SharingArena>(&arena, text.size());
  unsigned char buffer[BOOST_JSON_STACK_BUFFER_SIZE];
  json::basic_parser<Handler> parser(options, buffer, sizeof buffer);
  parser.handler().arena = arena;
  parser.handler().stack.reset(memory);
  const auto used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = json::error::extra_data;
  arena->parseFinished();
  if (ec) return nullptr;
  return parser.handler().stack.release();
}

}  // namespace orp::json_arena
