#pragma once
// "Modifications locales": every change recorded on this device that waits for the server or
// was refused by it, and the latest ones sent, with filters by state and kind, pages of 20, a
// manual sync and a CSV export. Read from the outbox on the DB thread; works offline. No action
// here removes a change: a refused payment is money someone received.
#include "shell/screen.hpp"
#include "store/outbox.hpp"
#include "sync/sync_state.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::shell {

inline constexpr const char* kLocalChangesFilterAction = "local-changes-filter";
inline constexpr const char* kLocalChangesStateAction = "local-changes-state";
inline constexpr const char* kLocalChangesPageAction = "local-changes-page";
inline constexpr const char* kLocalChangesSyncAction = "local-changes-sync";
inline constexpr const char* kLocalChangesExportAction = "local-changes-export";
inline constexpr const char* kLocalChangesXlsxAction = "local-changes-xlsx";

inline constexpr std::int64_t kLocalChangesPageSize = 20;

class LocalChangesScreen : public Screen {
 public:
  void entered(ScreenContext& ctx) override;
  web::Html render(ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

  const store::OutboxFilter& filter() const { return filter_; }

 private:
  void reload(ScreenContext& ctx);
  void followSyncState(ScreenContext& ctx);
  // The rows the filter matches as a spreadsheet, or as CSV.
  void exportRows(ScreenContext& ctx, bool spreadsheet);

  store::OutboxFilter filter_{.pageSize = kLocalChangesPageSize};
  std::optional<store::OutboxPage> page_;
  std::optional<std::string> readError_;
  std::uint64_t generation_ = 0;  // results of an older filter are dropped
  bool syncing_ = false;
  bool exporting_ = false;
  std::int64_t seenPending_ = -1;
  sync::Phase seenPhase_ = sync::Phase::Idle;
  std::shared_ptr<void> syncSubscription_;
};

}  // namespace orp::shell
