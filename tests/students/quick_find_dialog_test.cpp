// The quick find as the page drives it: what Enter opens for each kind of user, the codes a card
// reader types, and the webcam's frames.
#include "students/quick_find_dialog.hpp"

#include "core/json_fields.hpp"
#include "students/card_scan.hpp"
#include "students/qr_frame.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <fstream>
#include <thread>

namespace orp::students {
namespace {

const char* kCatalog = R"({
  "students":[
    {"id":1,"nom":"Kasongo","postnom":"Mbombo","prenom":"Angèle","code":"EL000097","classe":"6e A"},
    {"id":2,"nom":"Banza","code":"EL-2"},
    {"id":3,"nom":"Banza","code":"el-2"}],
  "payments":[{"id":50,"eleve_id":1,"reference":"REC-25-000123"}]})";

json::object sessionWith(const char* permissions) {
  auto record = json::parse(R"({"token":"t","deviceUuid":"d",
      "authenticatedAt":"2026-12-01T00:00:00.000Z","school":{"id":3,"modules":[]},
      "year":{"id":2,"annee":"2025-2026"},"years":[]})")
                    .as_object();
  record["user"] = json::object{{"id", 1}, {"permissions", json::parse(permissions)}};
  return record;
}

// The two student pages and their guards, as the application's route table has them.
const shell::Router& studentRoutes() {
  static const shell::Router router({
      {.pattern = "/eleves/:id/paiements",
       .anyPermissions = {"paiements.voir", "paiements.gerer"},
       .module = "paiements"},
      {.pattern = "/eleves/:id/paiements/recu/:paiement",
       .anyPermissions = {"paiements.voir", "paiements.gerer"},
       .module = "paiements"},
      {.pattern = "/eleves/:id/dossier",
       .anyPermissions = {"eleves.voir", "eleves.gerer"},
       .module = "pedagogique"},
  });
  return router;
}

class QuickFindDialogTest : public testing::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    openStores(sessionWith(R"(["paiements.voir","paiements.creer"])"),
               json::parse(kCatalog).as_object());
  }

  std::vector<web::Effect> act(QuickFindDialog& dialog, const char* name, json::object fields = {},
                               json::object args = {}) {
    std::vector<web::Effect> effects;
    EXPECT_TRUE(dialog.onAction(action(name, std::move(fields), std::move(args)), ctx, effects));
    return effects;
  }

  // Where the effects send the page ("" when nowhere).
  static std::string wentTo(const std::vector<web::Effect>& effects) {
    for (const auto& e : effects)
      if (e.value.at("type") == "navigate") return fields::text(e.value, "path");
    return {};
  }
  static bool has(const std::vector<web::Effect>& effects, const char* type) {
    for (const auto& e : effects)
      if (e.value.at("type") == type) return true;
    return false;
  }
};

TEST_F(QuickFindDialogTest, EnterOpensWhatTheUserMayOpen) {
  const struct {
    const char* permissions;
    const char* student;  // where Enter on the student goes
    const char* receipt;  // on the reference ("" when receipts are not offered)
  } cases[] = {
      {R"(["paiements.voir","paiements.creer"])", "/eleves/1/paiements",
       "/eleves/1/paiements/recu/50"},
      {R"(["eleves.voir","paiements.voir"])", "/eleves/1/dossier", "/eleves/1/paiements/recu/50"},
      {R"(["eleves.voir","paiements.creer"])", "/eleves/1/dossier", ""},
      {R"(["eleves.gerer","paiements.voir"])", "/eleves/1/paiements",
       "/eleves/1/paiements/recu/50"},
      {R"(["depenses.voir"])", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    ASSERT_TRUE(run(services.sessions->setSession(sessionWith(c.permissions))));
    QuickFindDialog dialog(studentRoutes());
    act(dialog, kQuickFindOpenAction);
    if (!*c.student) {
      EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Closed);  // nothing to open: not offered
      continue;
    }
    ASSERT_EQ(dialog.mode(), QuickFindDialog::Mode::Find);
    // Enter carries the field's text, also when its last keystrokes have not arrived.
    EXPECT_EQ(wentTo(act(dialog, kQuickFindGoAction, {{"query", "mbombo kas"}})), c.student);
    EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Closed);
    act(dialog, kQuickFindOpenAction);
    act(dialog, kQuickFindQueryAction, {{"query", "REC-25-000123"}});
    EXPECT_EQ(wentTo(act(dialog, kQuickFindGoAction, {{"query", "REC-25-000123"}})), c.receipt);
  }
}

TEST_F(QuickFindDialogTest, ArrowsChooseAndAClickOpensItsRow) {
  QuickFindDialog dialog(studentRoutes());
  act(dialog, kQuickFindOpenAction);
  act(dialog, kQuickFindQueryAction, {{"query", "banza"}});
  const auto html = dialog.render(ctx).str();
  EXPECT_NE(html.find(R"(aria-activedescendant="quick-find-option-0")"), std::string::npos);
  EXPECT_NE(html.find(R"(role="listbox")"), std::string::npos);
  act(dialog, kQuickFindMoveAction, {}, {{"step", "1"}});
  EXPECT_EQ(wentTo(act(dialog, kQuickFindGoAction, {{"query", "banza"}})), "/eleves/3/paiements");
  act(dialog, kQuickFindOpenAction);
  act(dialog, kQuickFindQueryAction, {{"query", "banza"}});
  act(dialog, kQuickFindMoveAction, {}, {{"step", "-1"}});  // from the first, round to the last
  EXPECT_NE(dialog.render(ctx).str().find(R"(aria-activedescendant="quick-find-option-1")"),
            std::string::npos);
  EXPECT_EQ(wentTo(act(dialog, kQuickFindGoAction, {}, {{"index", "0"}})), "/eleves/2/paiements");
}

TEST_F(QuickFindDialogTest, ACardReaderOpensTheOneStudentCarryingTheCode) {
  QuickFindDialog dialog(studentRoutes());
  EXPECT_EQ(wentTo(act(dialog, kCardReaderAction, {}, {{"code", "EL000097"}})),
            "/eleves/1/paiements");
  // No student carries it: the quick find opens on the code and says so.
  EXPECT_EQ(wentTo(act(dialog, kCardReaderAction, {}, {{"code", "ZZ404"}})), "");
  EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Find);
  auto html = dialog.render(ctx).str();
  EXPECT_NE(html.find("Aucun élève ne porte le code ZZ404."), std::string::npos);
  EXPECT_NE(html.find(R"(value="ZZ404")"), std::string::npos);
  // Two students carry it: both are listed, to choose from.
  EXPECT_EQ(wentTo(act(dialog, kCardReaderAction, {}, {{"code", "EL-2"}})), "");
  html = dialog.render(ctx).str();
  EXPECT_NE(html.find("quick-find-option-1"), std::string::npos);
  EXPECT_EQ(html.find("Aucun élève ne porte"), std::string::npos);
}

TEST_F(QuickFindDialogTest, WebcamFramesOpenTheStudentAtABoundedRate) {
  QuickFindDialog dialog(studentRoutes());
  const auto known = *testing::qrFrame("EL000097");
  const auto unknown = *testing::qrFrame("EL404");
  dialog.cameraFrame(known, ctx);  // no scan asked: nothing read
  EXPECT_TRUE(ctx.emitted.empty());

  EXPECT_TRUE(has(act(dialog, kQuickFindScanAction), "cameraStart"));
  dialog.cameraFrame(unknown, ctx);
  EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Scan);
  EXPECT_NE(dialog.render(ctx).str().find(noStudentWithCode("EL404")), std::string::npos);
  dialog.cameraFrame(known, ctx);  // sooner than the bound after the last one: not read
  EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Scan);
  std::this_thread::sleep_for(std::chrono::milliseconds(kScanFrameMinIntervalMs + 20));
  dialog.cameraFrame(known, ctx);
  EXPECT_EQ(dialog.mode(), QuickFindDialog::Mode::Closed);
  EXPECT_TRUE(has(ctx.emitted, "cameraStop"));
  EXPECT_EQ(wentTo(ctx.emitted), "/eleves/1/paiements");

  // Closing the dialog stops the camera.
  act(dialog, kQuickFindScanAction);
  EXPECT_TRUE(has(act(dialog, kQuickFindCloseAction), "cameraStop"));

  // The tests' stand-in image replaces whatever the camera shows.
  orp::testing::TempDir dir;
  const auto file = dir.path() / "card.pgm";
  std::ofstream(file, std::ios::binary) << "P5\n"
                                        << known.width << ' ' << known.height << "\n255\n"
                                        << known.pixels;
  QuickFindDialog standIn(studentRoutes(), file);
  ctx.emitted.clear();
  act(standIn, kQuickFindScanAction);
  standIn.cameraFrame(web::CameraFrame{2, 1, "\x80\x80"}, ctx);
  EXPECT_EQ(wentTo(ctx.emitted), "/eleves/1/paiements");
}

}  // namespace
}  // namespace orp::students
