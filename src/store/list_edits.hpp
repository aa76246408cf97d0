#pragma once
// Changes to the catalog document's lists, each with its exact inverse; undone newest first, they
// give back the document as it was. The store's operations and the journal replay at start both
// edit the document through it, so a replayed change is the change the operation made.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::store {

// One edit of a record list of the document, told as it happens (undos included) to the indexes
// kept beside the document, so that they follow it instead of being built again.
struct CatalogEdit {
  enum class Kind {
    Insert,    // the record now at `position` was put there
    Erase,     // `before` was taken out of `position`
    Replace,   // the record at `position` took the place of `before`
    Document,  // anything else: another document, or a list made anew; indexes are built again
  };
  Kind kind = Kind::Document;
  std::string_view list;  // a name of kCatalogLists; empty for Document
  std::size_t position = 0;
  // The record as it was (Erase, Replace); valid while the edit is being told only.
  const boost::json::value* before = nullptr;

  // The record's place counted from the end of the list (0 for the oldest): new records are put
  // first, so everything an index knows by slot keeps its slot while records are added. `size`
  // is the list's size now, after the edit.
  std::size_t slot(std::size_t size) const {
    return kind == Kind::Erase ? size - position : size - 1 - position;
  }
};

using EditObserver = std::function<void(const CatalogEdit&)>;

class ListEdits {
 public:
  explicit ListEdits(boost::json::object& doc, EditObserver observer = {})
      : doc_(doc), observer_(std::move(observer)) {}

  // The list, made an empty list first when the document holds something else there.
  boost::json::array& list(std::string_view name);
  void insert(std::string_view name, std::size_t index, boost::json::value value);
  void erase(std::string_view name, std::size_t index);
  void replace(std::string_view name, std::size_t index, boost::json::value value);
  void undo();

 private:
  struct Inverse {
    CatalogEdit::Kind kind;  // what undoing does: Insert the value back, Erase, Replace
    std::string list;
    std::size_t index = 0;
    boost::json::value value;  // Insert, Replace: the record as it was; Document: the member
  };
  void tell(CatalogEdit::Kind kind, std::string_view list, std::size_t index,
            const boost::json::value* before = nullptr);

  boost::json::object& doc_;
  EditObserver observer_;
  std::vector<Inverse> inverse_;
};

// Social-case linkage after a student was created or updated: the student's assignments are
// removed from `student_social_cases` and, when its `social_case_type_id` is not 0, one new
// assignment (id from `newId`) is put first.
void linkSocialCase(ListEdits& edits, const boost::json::object& student,
                    const std::function<std::int64_t()>& newId);

}  // namespace orp::store
