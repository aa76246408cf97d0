/*
 * Checks the numbers and the HTML of the synchronisation window: how progress becomes bar widths
 * and a percentage, and how phase and lastError together choose the title, the icon and whether
 * the window can be closed. Windows are rendered from plain SyncDisplay values, so no
 * synchronisation runs.
 */
#include "shell/sync_window.hpp"

#include <gtest/gtest.h>

namespace orp::shell {
namespace {

// Bars have a minimum width, 4 for the window and 8 for the loader, and stop at 100, but the
// percentage is not raised with them: progress 0 fills 4 and still says "0%". Progress 6 is above
// the first minimum and below the second, giving 6 and 8. A half rounds up, so 62.5 reads "63%".
TEST(SyncWindow, BarsAndPercentages) {
  const struct {
    double progress;
    double windowFill;
    double loaderFill;
    const char* percent;
  } cases[] = {
      {0, 4, 8, "0%"},           {-5, 4, 8, "0%"},          {6, 6, 8, "6%"},
      {61.6, 61.6, 61.6, "62%"}, {62.5, 62.5, 62.5, "63%"}, {140, 100, 100, "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(syncWindowFill(c.progress), c.windowFill) << c.progress;
    EXPECT_DOUBLE_EQ(refreshLoaderFill(c.progress), c.loaderFill) << c.progress;
    EXPECT_EQ(percentText(c.progress), c.percent) << c.progress;
  }
}

TEST(SyncWindow, ErrorStateAndLoaderLogos) {
  SyncDisplay sync;
  sync.modalOpen = true;
  sync.phase = sync::Phase::Push;
  auto html = renderSyncWindow(sync).str();
  EXPECT_NE(html.find("Synchronisation en cours"), std::string::npos);
  EXPECT_NE(html.find("Envoi et réception des données de l’école…"), std::string::npos);
  EXPECT_EQ(html.find("Fermer"), std::string::npos);
  // The phase is still Push here: an error alone is enough to change the title and bring the close
  // button.
  sync.lastError = "Hors ligne — les modifications restent enregistrées localement.";
  html = renderSyncWindow(sync).str();
  EXPECT_NE(html.find("Synchronisation interrompue"), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"Fermer\""), std::string::npos);
  EXPECT_NE(html.find(*sync.lastError), std::string::npos);

  // A window that no run drives (an automatic run ended well in a window a failed manual one
  // left open) can always be closed, with Escape too.
  const struct {
    sync::Phase phase;
    bool failed;
    bool closable;
    const char* icon;
  } cases[] = {
      {sync::Phase::Push, false, false, "orp-sync-icon spinning"},
      {sync::Phase::Pull, false, false, "orp-sync-icon spinning"},
      {sync::Phase::Idle, false, true, "class=\"orp-sync-icon\""},
      {sync::Phase::Pull, true, true, "orp-sync-icon failed"},
      {sync::Phase::Error, true, true, "orp-sync-icon failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sync::phaseName(c.phase)) + (c.failed ? " failed" : ""));
    SyncDisplay shown;
    shown.modalOpen = true;
    shown.phase = c.phase;
    if (c.failed) shown.lastError = "Hors ligne";
    const auto window = renderSyncWindow(shown).str();
    // Escape must be offered exactly when the window is closable, so both its presence and its
    // absence are checked.
    EXPECT_EQ(window.find("data-escape") != std::string::npos, c.closable);
    EXPECT_NE(window.find(c.icon), std::string::npos);
  }

  // The same address given twice yields one logo; two different addresses yield two.
  session::Branding same{"ORP", "", "https://x/logo.png", "https://x/logo.png"};
  EXPECT_EQ(loaderLogos(same).size(), 1u);
  session::Branding two{"ORP", "", "https://x/logo.png", "https://x/school.png"};
  EXPECT_EQ(loaderLogos(two).size(), 2u);
}

}  // namespace
}  // namespace orp::shell
