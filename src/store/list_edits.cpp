#include "store/list_edits.hpp"

#include "core/json_fields.hpp"

#include <utility>

namespace orp::store {
namespace json = boost::json;

json::array& ListEdits::list(std::string_view name) {
  auto& member = doc_[name];
  if (!member.is_array()) {
    inverse_.push_back(
        [name = std::string(name), old = member](json::object& doc) { doc[name] = old; });
    member = json::array();
  }
  return member.get_array();
}

void ListEdits::insert(std::string_view name, std::size_t index, json::value value) {
  auto& items = list(name);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  inverse_.push_back([name = std::string(name), index](json::object& doc) {
    auto& items = doc[name].get_array();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

void ListEdits::erase(std::string_view name, std::size_t index) {
  auto& items = list(name);
  auto old = std::move(items[index]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  inverse_.push_back([name = std::string(name), index, old = std::move(old)](json::object& doc) {
    auto& items = doc[name].get_array();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), old);
  });
}

void ListEdits::replace(std::string_view name, std::size_t index, json::value value) {
  auto& items = list(name);
  auto old = std::exchange(items[index], std::move(value));
  inverse_.push_back([name = std::string(name), index, old = std::move(old)](json::object& doc) {
    doc[name].get_array()[index] = old;
  });
}

void ListEdits::undo() {
  for (auto it = inverse_.rbegin(); it != inverse_.rend(); ++it) (*it)(doc_);
  inverse_.clear();
}

void linkSocialCase(ListEdits& edits, const json::object& student,
                    const std::function<std::int64_t()>& newId) {
  constexpr std::string_view kList = "student_social_cases";
  const auto type = fields::numberOr0(student, "social_case_type_id");
  const json::value studentId = student.contains("id") ? student.at("id") : json::value();
  auto& assignments = edits.list(kList);
  const fields::SameTextAs ofStudent(studentId);
  for (std::size_t i = assignments.size(); i-- > 0;) {
    const auto& a = assignments[i];
    if (a.is_object() && ofStudent(a.get_object().if_contains("eleve_id"))) edits.erase(kList, i);
  }
  if (type == 0) return;
  json::object assignment;
  // A staff member or notes the student does not have stay absent, never null.
  const auto copy = [&](std::string_view from, std::string_view to) {
    const auto* v = student.if_contains(from);
    if (v && !v->is_null()) assignment[to] = *v;
  };
  assignment["id"] = newId();
  assignment["eleve_id"] = studentId;
  assignment["cas_social_id"] = fields::numberValue(type);
  copy("social_case_personnel_user_id", "personnel_user_id");
  copy("social_case_personnel", "personnel");
  copy("social_case_notes", "notes");
  assignment["is_active"] = true;
  edits.insert(kList, 0, std::move(assignment));
}

}  // namespace orp::store
