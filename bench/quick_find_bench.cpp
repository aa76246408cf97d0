// The quick find on a large generated school (5,000 students, 60,000 payments): what one keystroke
// costs the core, the search and the dialog's rendering, as a ratio against the floor measured in
// the same run: one pass over the catalog reading every student's code and every payment's
// reference, what any search without an index must spend. The target is at most 5 ms a keystroke.
//   index                     built at the first search after a download (or after a change it
//                             cannot follow: a student deleted or renumbered)
//   after a change            a payment recorded, or a student changed, then one keystroke: the
//                             index follows the edit instead of being built again
//   name, two words           "kasongo m": many students hold both
//   name, one letter          "k": every student with a k, ranked, eight shown
//   whole code                a student's code as a card reader types it
//   phone digits              "0812" in national form
//   receipt reference         a whole reference
//   card reader               the exact code looked up alone
//   webcam frame              reading a 640 × 480 frame, with a card and without (at most five a
//                             second reach the decoder)
#include "large_school.hpp"
#include "timing.hpp"

#include "core/json_fields.hpp"
#include "store/list_edits.hpp"
#include "students/card_scan.hpp"
#include "students/qr_frame.hpp"
#include "students/quick_find.hpp"
#include "students/quick_find_dialog.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

namespace json = boost::json;
using namespace orp;
using bench::medianOf;
using bench::sink;

}  // namespace

int main(int argc, char** argv) {
  auto options = bench::schoolFromArgs(argc, argv);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 51;
  const auto catalog = bench::generateLargeSchool(options);
  const auto& students = catalog.at("students").as_array();
  const auto& payments = catalog.at("payments").as_array();
  std::printf("catalog: %zu students, %zu payments\n", students.size(), payments.size());

  const double floor = medianOf(runs, [&] {
    std::size_t length = 0;
    for (const auto& s : students) length += fields::text(s.as_object(), "code").size();
    for (const auto& p : payments) length += fields::text(p.as_object(), "reference").size();
    sink = sink + length;
  });
  const double build = medianOf(11, [&] {
    const students::QuickFindIndex index(catalog);
    sink = sink + index.find("k", true).size();
  });
  const students::QuickFindIndex index(catalog);
  const students::QuickFindTargets targets{.payments = true, .dossier = true, .collect = true};
  const auto keystroke = [&](std::string query) {
    return medianOf(runs, [&] {
      const auto hits = index.find(query, true);
      const auto html = students::renderQuickFind({query, hits, 0, {}, targets});
      sink = sink + html.str().size();
    });
  };
  const auto code = fields::text(students.at(students.size() / 2).as_object(), "code");
  const auto reference = fields::text(payments.at(payments.size() / 2).as_object(), "reference");

  std::printf("floor: reading every code and reference = %.3f ms (1.00)\n", floor);
  const auto line = [&](const char* what, double ms) {
    std::printf("%-42s %6.2f x floor (%.2f ms)\n", what, ms / floor, ms);
  };
  line("name, two words \"kasongo m\"", keystroke("kasongo m"));
  line("name, one letter \"k\"", keystroke("k"));
  line(("whole code " + code).c_str(), keystroke(code));
  line("phone digits \"0812\"", keystroke("0812"));
  line(("receipt reference " + reference).c_str(), keystroke(reference));
  line("card reader, exact code", medianOf(runs, [&] { sink = sink + index.byCode(code).size(); }));
  line("index built, after a download", build);
  {
    // The edits the store makes, on a copy of the document the index follows.
    auto document = catalog;
    students::QuickFindIndex following(document);
    store::ListEdits edits(document, [&](const store::CatalogEdit& edit) {
      if (!following.apply(edit, document)) throw std::runtime_error("an edit was not followed");
    });
    int next = 0;
    const auto first = payments.front().as_object();
    line("after a payment recorded, one keystroke", medianOf(runs, [&] {
           auto payment = first;
           payment["id"] = 1'000'000 + ++next;
           payment["reference"] = "LOC" + std::to_string(1'000'000 + next);
           edits.insert("payments", 0, std::move(payment));
           sink = sink + following.find("kasongo m", true).size();
         }));
    const auto middle = document.at("students").as_array().size() / 2;
    line("after a student changed, one keystroke", medianOf(runs, [&] {
           auto student = document.at("students").as_array()[middle].as_object();
           student["tuteur_telephone"] = "+24381" + std::to_string(1'000'000 + ++next);
           edits.replace("students", middle, std::move(student));
           sink = sink + following.find("kasongo m", true).size();
         }));
  }
  // A card of 29 modules drawn 6 pixels a module, in the middle of a gray 640 × 480 frame.
  web::CameraFrame frame{640, 480, std::string(640 * 480, '\x90')};
  const auto card = *orp::testing::qrFrame(code, 6);
  for (int y = 0; y < card.height; ++y)
    frame.pixels.replace(static_cast<std::size_t>(y + 120) * 640 + 220, card.width, card.pixels,
                         static_cast<std::size_t>(y) * card.width, card.width);
  const web::CameraFrame empty{640, 480, std::string(640 * 480, '\x90')};
  line("webcam frame with a card",
       medianOf(11, [&] { sink = sink + students::readQrCode(frame)->size(); }));
  line("webcam frame without one",
       medianOf(11, [&] { sink = sink + !students::readQrCode(empty); }));
  std::printf("target: at most 5 ms a keystroke (search and dialog)\n");
  return sink == 0 ? 1 : 0;
}
