#pragma once
// "Dossiers élèves": the students of the local catalog with a side panel of filters, ten rows a
// page, and the per-student actions. Nothing here calls the server.
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "students/student_list.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <memory>
#include <optional>

namespace orp::students {

inline constexpr const char* kListFilterAction = "students-filter";
inline constexpr const char* kListPageAction = "students-page";
inline constexpr const char* kListResetAction = "students-reset";
inline constexpr const char* kListDeleteAction = "students-delete";

struct StudentListView {
  const session::SessionRecord* session = nullptr;
  const json::object& catalog;
  const StudentFilters& filters;
  std::size_t page = 1;
  CalendarDate today;
  long long revision = 0;  // the list revision a deletion must carry
  // The catalog's students prepared for filtering; built on the spot when absent.
  const StudentIndex* index = nullptr;
};

// "Supprimer {fullName} ?"
std::string deleteConfirmation(const json::object& student);

web::Html renderStudentList(const StudentListView& view);

class StudentListScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void deleteStudent(const web::PageEvent& event, shell::ScreenContext& ctx);
  bool cardAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                  std::vector<web::Effect>& effects);
  // The student whose card is open, while it is still in the catalog.
  const json::object* cardStudent(shell::ScreenContext& ctx) const;

  StudentFilters filters_;
  std::size_t page_ = 1;
  std::optional<std::string> cardId_;  // the student whose card dialog is open
  std::string cardUuid_;  // its uuid, which finds it when a sync gives it the server's id
  // Bumped by every deletion, so a second click on the same rendered button deletes nothing.
  long long revision_ = 1;
};

}  // namespace orp::students
