#pragma once
// The quick find over every signed-in screen: Ctrl+K (or "/" outside a text field) opens it,
// typing lists the matching students and receipts, Enter opens the chosen one. The same dialog
// scans a student card with the webcam, and takes the codes a USB card reader types.
#include "shell/layout_overlay.hpp"
#include "shell/routes.hpp"
#include "store/catalog_cache.hpp"
#include "students/quick_find.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orp::students {

// The student pages a user may open, by the route table's guards.
struct QuickFindTargets {
  bool payments = false;  // the payment page
  bool dossier = false;
  bool collect = false;  // the user records payments: Enter goes to the payment page
  bool any() const { return payments || dossier; }
};

// What the dialog shows while the user types.
struct QuickFindView {
  std::string_view query;
  const std::vector<QuickFindHit>& hits;
  std::size_t selected = 0;
  std::string_view message;  // a card reader's code that no student carries
  QuickFindTargets targets;
};
web::Html renderQuickFind(const QuickFindView& view);

class QuickFindDialog : public shell::LayoutOverlay {
 public:
  // `router` decides which student pages the user may open; `scanTestFrame`, when set, stands in
  // for every camera frame (tests).
  QuickFindDialog(const shell::Router& router, std::filesystem::path scanTestFrame = {});

  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;
  void close() override;
  void cameraFrame(const web::CameraFrame& frame, shell::ScreenContext& ctx) override;

  enum class Mode { Closed, Find, Scan };
  Mode mode() const { return mode_; }

 private:
  QuickFindTargets targets(shell::ScreenContext& ctx) const;
  const std::vector<QuickFindHit>& hits(shell::ScreenContext& ctx);
  void open(Mode mode, std::vector<web::Effect>& effects);
  void go(const web::PageEvent& event, shell::ScreenContext& ctx,
          std::vector<web::Effect>& effects);
  // A code read from a card (webcam or USB reader): the one student who carries it is opened.
  void readCode(std::string_view code, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects);
  void leaveFor(std::string path, std::vector<web::Effect>& effects);

  const shell::Router& router_;
  std::filesystem::path scanTestFrame_;
  Mode mode_ = Mode::Closed;
  bool scanFromFind_ = false;  // "Retour à la recherche" goes back to the list
  std::string query_;
  std::size_t selected_ = 0;
  std::string message_;
  std::int64_t lastFrameMs_ = 0;
  store::CatalogCache<QuickFindIndex> index_;
  // The hits of the last query, kept while the query, the catalog and the rights stay the same.
  struct Found {
    std::string query;
    std::uint64_t revision = 0;
    bool payments = false;
    std::vector<QuickFindHit> hits;
  };
  std::optional<Found> found_;
};

inline constexpr const char* kQuickFindOpenAction = "quick-find-open";
inline constexpr const char* kQuickFindQueryAction = "quick-find-query";
inline constexpr const char* kQuickFindMoveAction = "quick-find-move";
inline constexpr const char* kQuickFindGoAction = "quick-find-go";
inline constexpr const char* kQuickFindCloseAction = "quick-find-close";
// Opens the dialog on the webcam (from the quick find and the collections screen).
inline constexpr const char* kQuickFindScanAction = "quick-find-scan";
inline constexpr const char* kQuickFindScanBackAction = "quick-find-scan-back";
inline constexpr const char* kQuickFindScanFailedAction = "quick-find-scan-failed";
// Posted by the page when a card reader typed a code and Enter outside any text field.
inline constexpr const char* kCardReaderAction = "card-reader-code";

inline constexpr const char* kScanVideoId = "quick-find-video";

// "Aucun élève ne porte le code {code}."
std::string noStudentWithCode(std::string_view code);

}  // namespace orp::students
