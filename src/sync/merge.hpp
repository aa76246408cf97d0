#pragma once
// The merge rules live with the store, which replays its journal with them at start; the sync
// engine uses them under its own names.
#include "store/merge.hpp"

namespace orp::sync {

namespace json = boost::json;

using store::applyIdRemap;
using store::IdMaps;
using store::idMapsFromAccepted;
using store::isLocalRecord;
using store::kLocalIdThreshold;
using store::kMergedLists;
using store::mergeCatalog;
using store::MergedList;
using store::mergeList;
using store::numberOf;
using store::parsePayload;
using store::sameRecord;
using store::WaitingChange;

}  // namespace orp::sync
