// An index of the store's catalog, built once and then kept up to date by the store's edits when
// the index knows how (it has `bool apply(const CatalogEdit&, const json::object& catalog)`, which
// answers false for an edit it cannot follow); built again otherwise, at its next use. An index
// of a part of the catalog (one student's payments) is built from the catalog and a key, and
// built again when asked with another key.
#pragma once

#include "store/catalog_store.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace orp::store {

template <class Index>
concept FollowsEdits = requires(Index& index, const CatalogEdit& edit,
                                const boost::json::object& catalog) {
  { index.apply(edit, catalog) } -> std::same_as<bool>;
};

template <class Index, class Key = std::monostate>
class CatalogCache {
 public:
  const Index& of(CatalogStore& store, const Key& key = {}) {
    follow(store);
    if (index_ && revision_ == store.revision() && key_ == key) return *index_;
    index_.reset();  // the old index goes before the new one is built
    if constexpr (std::is_same_v<Key, std::monostate>)
      index_.emplace(store.catalog());
    else
      index_.emplace(store.catalog(), key);
    revision_ = store.revision();
    key_ = key;
    return *index_;
  }

 private:
  void follow(CatalogStore& store) {
    if (followed_ == &store && edits_) return;
    followed_ = &store;
    edits_ = store.edited().subscribe([this](const CatalogEdit& edit) {
      // Each edit is told right after it is made: the index sees the document it describes.
      if constexpr (FollowsEdits<Index>) {
        if (index_ && index_->apply(edit, followed_->catalog())) {
          revision_ = followed_->revision();
          return;
        }
      }
      index_.reset();
    });
  }

  std::optional<Index> index_;
  std::uint64_t revision_ = 0;
  Key key_{};
  const CatalogStore* followed_ = nullptr;
  std::shared_ptr<void> edits_;
};

// The store's one index of that type, shared by every screen and kept while the store lives.
template <class Index>
const Index& sharedIndex(CatalogStore& store) {
  return store.kept<CatalogCache<Index>>().of(store);
}

}  // namespace orp::store
