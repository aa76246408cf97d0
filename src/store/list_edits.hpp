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

class ListEdits {
 public:
  explicit ListEdits(boost::json::object& doc) : doc_(doc) {}

  // The list, made an empty list first when the document holds something else there.
  boost::json::array& list(std::string_view name);
  void insert(std::string_view name, std::size_t index, boost::json::value value);
  void erase(std::string_view name, std::size_t index);
  void replace(std::string_view name, std::size_t index, boost::json::value value);
  void undo();

 private:
  boost::json::object& doc_;
  std::vector<std::function<void(boost::json::object&)>> inverse_;
};

// Social-case linkage after a student was created or updated: the student's assignments are
// removed from `student_social_cases` and, when its `social_case_type_id` is not 0, one new
// assignment (id from `newId`) is put first.
void linkSocialCase(ListEdits& edits, const boost::json::object& student,
                    const std::function<std::int64_t()>& newId);

}  // namespace orp::store
