#pragma once
// "Dossier complet": the read-only overview of one student — identity, enrolment, current
// class, guardian and family, school path — from the local catalog alone.
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "students/student_list.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace orp::students {

inline constexpr std::string_view kStudentNotFound = "Élève introuvable dans le catalogue local.";

// The student whose id, written as text, equals the route's id; nullptr when none.
const json::object* studentOfRoute(const json::object& catalog, std::string_view id);
// What a screen about one student shows when the catalog has none with the route's id.
void writeStudentNotFound(web::Html& h, std::string_view id);
web::Html renderStudentNotFound(std::string_view id);

struct DossierView {
  const session::SessionRecord* session = nullptr;
  const json::object& catalog;
  std::string id;  // the route's :id
  CalendarDate today;
};

web::Html renderDossier(const DossierView& view);

class DossierScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
};

}  // namespace orp::students
