#include "store/catalog_diff.hpp"

#include "store/catalog.hpp"

#include <algorithm>
#include <future>
#include <system_error>

namespace orp::store {
namespace json = boost::json;

bool sameValue(const json::value& a, const json::value& b) {
  // Numbers of different kinds (1 and 1.0) are json::value's own business.
  if (a.kind() != b.kind()) return a == b;
  switch (a.kind()) {
    case json::kind::null:
      return true;
    case json::kind::bool_:
      return a.get_bool() == b.get_bool();
    case json::kind::int64:
      return a.get_int64() == b.get_int64();
    case json::kind::uint64:
      return a.get_uint64() == b.get_uint64();
    case json::kind::double_:
      return a.get_double() == b.get_double();
    case json::kind::string:
      return a.get_string() == b.get_string();
    case json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameValue(x[i], y[i])) return false;
      return true;
    }
    case json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      if (x.size() != y.size()) return false;
      auto other = y.begin();
      for (const auto& member : x) {
        // Members in another order: compared by name.
        if (member.key() != other->key()) return x == y;
        if (!sameValue(member.value(), other->value())) return false;
        ++other;
      }
      return true;
    }
  }
  return a == b;
}

namespace {

// Records of a list (from its start, or from its end) the same in both, counted up to `limit`.
std::size_t sameRecords(const json::array& from, const json::array& to, bool fromEnd,
                        std::size_t begin, std::size_t limit) {
  const auto at = [&](const json::array& list, std::size_t i) -> const json::value& {
    return fromEnd ? list[list.size() - 1 - i] : list[i];
  };
  std::size_t i = begin;
  while (i < limit && sameValue(at(from, i), at(to, i))) ++i;
  return i - begin;
}

// Long lists are compared in two halves at once: the compare waits on memory more than on the
// processor, reading two documents of a hundred megabytes on a very large school.
std::size_t sameRun(const json::array& from, const json::array& to, bool fromEnd,
                    std::size_t limit) {
  constexpr std::size_t kSplitFrom = 16384;
  if (limit < kSplitFrom) return sameRecords(from, to, fromEnd, 0, limit);
  const std::size_t half = limit / 2;
  std::future<std::size_t> far;
  try {
    far =
        std::async(std::launch::async, [&] { return sameRecords(from, to, fromEnd, half, limit); });
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    return sameRecords(from, to, fromEnd, 0, limit);
  }
  const std::size_t near = sameRecords(from, to, fromEnd, 0, half);
  const std::size_t beyond = far.get();
  return near < half ? near : half + beyond;
}

// Plans one list's edits; false once the plan would pass `maxEdits`.
bool planList(std::string_view list, const json::array& from, const json::array& to,
              std::size_t maxEdits, std::vector<PlannedEdit>& plan) {
  const std::size_t shorter = std::min(from.size(), to.size());
  const std::size_t head = sameRun(from, to, false, shorter);
  const std::size_t tail = sameRun(from, to, true, shorter - head);
  const std::size_t fromMiddle = from.size() - head - tail;
  const std::size_t toMiddle = to.size() - head - tail;
  const auto room = [&](std::size_t more) { return plan.size() + more <= maxEdits; };
  std::size_t start = head;  // where the records compared one for one begin in `from`
  if (toMiddle >= fromMiddle) {
    const std::size_t extra = toMiddle - fromMiddle;
    if (!room(extra)) return false;
    for (std::size_t i = 0; i < extra; ++i)
      plan.push_back({CatalogEdit::Kind::Insert, list, head + i, &to[head + i]});
  } else {
    const std::size_t gone = fromMiddle - toMiddle;
    if (!room(gone)) return false;
    for (std::size_t i = 0; i < gone; ++i)
      plan.push_back({CatalogEdit::Kind::Erase, list, head, nullptr});
    start = head + gone;
  }
  // The records left in the middle, one for one: from[start + i] becomes to[at + i].
  const std::size_t at = head + (toMiddle >= fromMiddle ? toMiddle - fromMiddle : 0);
  const std::size_t paired = std::min(fromMiddle, toMiddle);
  for (std::size_t i = 0; i < paired; ++i) {
    if (sameValue(from[start + i], to[at + i])) continue;
    if (!room(1)) return false;
    plan.push_back({CatalogEdit::Kind::Replace, list, at + i, &to[at + i]});
  }
  return true;
}

}  // namespace

std::optional<std::vector<PlannedEdit>> planCatalogEdits(const json::object& current,
                                                         const json::object& next,
                                                         std::size_t maxEdits) {
  if (current.size() != next.size()) return std::nullopt;
  std::vector<PlannedEdit> plan;
  for (const auto& member : next) {
    const auto* before = current.if_contains(member.key());
    if (!before) return std::nullopt;
    const auto* from = before->if_array();
    const auto* to = member.value().if_array();
    // The name with static storage, as edits carry it.
    const auto list = catalogListName(member.key());
    if (from && to && !list.empty()) {
      if (!planList(list, *from, *to, maxEdits, plan)) return std::nullopt;
      continue;
    }
    if (!sameValue(*before, member.value())) return std::nullopt;
  }
  return plan;
}

}  // namespace orp::store
