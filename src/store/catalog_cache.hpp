// An index of the store's catalog kept by a screen, built again only after the catalog changed
// (checked against the store's revision, shared by every store, so never mistaken across stores).
#pragma once

#include "store/catalog_store.hpp"

#include <cstdint>
#include <optional>

namespace orp::store {

template <class Index>
class CatalogCache {
 public:
  const Index& of(const CatalogStore& store) {
    if (index_ && revision_ == store.revision()) return *index_;
    index_.reset();  // the old index goes before the new one is built
    index_.emplace(store.catalog());
    revision_ = store.revision();
    return *index_;
  }

 private:
  std::optional<Index> index_;
  std::uint64_t revision_ = 0;
};

}  // namespace orp::store
