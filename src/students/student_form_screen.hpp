#pragma once
// The student form: enrols a student at /eleves/nouveau and edits one at /eleves/:id/modifier,
// with a photo from a file or the webcam. Saving goes through the catalog store, offline too.
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "students/student_record.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace orp::students {

inline constexpr const char* kFormFieldAction = "student-field";
inline constexpr const char* kFormGuardianAction = "student-guardian";
inline constexpr const char* kFormPhotoAction = "student-photo";
inline constexpr const char* kFormPhotoRefusedAction = "student-photo-refused";
inline constexpr const char* kFormCameraOpenAction = "student-camera-open";
inline constexpr const char* kFormCameraFailedAction = "student-camera-failed";
inline constexpr const char* kFormCameraCloseAction = "student-camera-close";
inline constexpr const char* kFormSaveAction = "student-save";
inline constexpr const char* kCameraVideoId = "student-camera-video";

struct StudentFormView {
  const session::SessionRecord* session = nullptr;
  const json::object& catalog;
  const FormValues& values;
  const json::object* stored = nullptr;  // the student being edited
  bool editing = false;
  bool cameraOpen = false;
  bool saving = false;
  long long revision = 0;
  std::string today;  // "yyyy-mm-dd", the latest birth date offered
  std::string error;  // why the last save failed
  // The guardians the form offers, when kept beside the catalog; read from it otherwise.
  const std::vector<Guardian>* guardians = nullptr;
};

web::Html renderStudentForm(const StudentFormView& view);

class StudentFormScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  // Takes the values of the posted form controls.
  void mergeFields(const json::object& fields, shell::ScreenContext& ctx);
  // Whether the form may take that value: the page may post any, but a section it shows fixed,
  // or a class outside the section's and the user's classes, is never the user's choice.
  bool mayTake(std::string_view key, const std::string& value, shell::ScreenContext& ctx) const;
  // The stored student being edited, taking its values the first time it is found.
  const json::object* edited(shell::ScreenContext& ctx);
  void save(const web::PageEvent& event, shell::ScreenContext& ctx,
            std::vector<web::Effect>& effects);
  bool takePhoto(const json::object& args, std::vector<web::Effect>& effects);

  FormValues values_;
  // Editing a stored student (/eleves/:id/modifier), whose id is always the route's: the route
  // follows the student when a sync gives it the server's id.
  bool editing_ = false;
  bool valuesLoaded_ = false;  // the stored student's values were taken
  bool cameraOpen_ = false;
  bool saving_ = false;
  bool saved_ = false;
  std::string saveError_;
  // The form's revision: a submit must carry the current one, and every accepted submit moves
  // it on, so a double click or a re-sent event saves once.
  long long revision_ = 1;
};

}  // namespace orp::students
