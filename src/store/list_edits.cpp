/*
 * Edits the lists of a catalog document in place, recording for each change the step that reverses
 * it and then telling the observer. Every edit reaches its array through `list`, which first
 * replaces a non-array member with an empty array. `undo` plays the recorded steps from last to
 * first and reports them too, so indexes kept outside follow both directions. `linkSocialCase`
 * makes its changes through the same calls, so they can be undone with the rest.
 */
#include "store/list_edits.hpp"

#include "core/json_fields.hpp"
#include "store/catalog.hpp"

#include <utility>

namespace orp::store {
namespace json = boost::json;

void ListEdits::tell(CatalogEdit::Kind kind, std::string_view list, std::size_t index,
                     const json::value* before) {
  if (!observer_) return;
  const auto known = catalogListName(list);
  // A list name the catalog does not know cannot be followed by position, so the edit is told as a
  // whole-document change.
  if (known.empty()) kind = CatalogEdit::Kind::Document;
  observer_(CatalogEdit{kind, known, index, before});
}

json::array& ListEdits::list(std::string_view name) {
  auto& member = doc_[name];
  if (!member.is_array()) {
    inverse_.push_back({CatalogEdit::Kind::Document, std::string(name), 0, member});
    member = json::array();
    tell(CatalogEdit::Kind::Document, {}, 0);
  }
  return member.get_array();
}

void ListEdits::insert(std::string_view name, std::size_t index, json::value value) {
  auto& items = list(name);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  inverse_.push_back({CatalogEdit::Kind::Erase, std::string(name), index, nullptr});
  tell(CatalogEdit::Kind::Insert, name, index);
}

void ListEdits::erase(std::string_view name, std::size_t index) {
  auto& items = list(name);
  auto old = std::move(items[index]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  inverse_.push_back({CatalogEdit::Kind::Insert, std::string(name), index, std::move(old)});
  // The record now lives in the inverse just pushed, so the push must come first; another push may
  // move it, hence `before` is good only during the call.
  tell(CatalogEdit::Kind::Erase, name, index, &inverse_.back().value);
}

void ListEdits::replace(std::string_view name, std::size_t index, json::value value) {
  auto& items = list(name);
  auto old = std::exchange(items[index], std::move(value));
  inverse_.push_back({CatalogEdit::Kind::Replace, std::string(name), index, std::move(old)});
  tell(CatalogEdit::Kind::Replace, name, index, &inverse_.back().value);
}

void ListEdits::undo() {
  using Kind = CatalogEdit::Kind;
  // Each index fits the list as it stood at that edit: after an insert at 0 and an erase at 2, the
  // record returns to 2 before 0 is removed.
  for (auto it = inverse_.rbegin(); it != inverse_.rend(); ++it) {
    auto& member = doc_[it->list];
    if (it->kind == Kind::Document) {
      member = std::move(it->value);
      tell(Kind::Document, {}, 0);
      continue;
    }
    auto& items = member.get_array();
    const auto at = items.begin() + static_cast<std::ptrdiff_t>(it->index);
    if (it->kind == Kind::Insert) {
      items.insert(at, std::move(it->value));
      tell(Kind::Insert, it->list, it->index);
    } else if (it->kind == Kind::Erase) {
      // Kept in a local so the observer can still read the record once it has left the list.
      const json::value gone = std::move(*at);
      items.erase(at);
      tell(Kind::Erase, it->list, it->index, &gone);
    } else {
      const json::value gone = std::exchange(*at, std::move(it->value));
      tell(Kind::Replace, it->list, it->index, &gone);
    }
  }
  inverse_.clear();
}

void linkSocialCase(ListEdits& edits, const json::object& student,
                    const std::function<std::int64_t()>& newId) {
  constexpr std::string_view kList = "student_social_cases";
  const auto type = fields::numberOr0(student, "social_case_type_id");
  const json::value studentId = student.contains("id") ? student.at("id") : json::value();
  auto& assignments = edits.list(kList);
  const fields::SameTextAs ofStudent(studentId);
  // Backwards, so an erase shifts only records already checked: with three, removing 1 moves old 2
  // into its place, and 0 is next.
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
