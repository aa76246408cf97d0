#pragma once
// Shown instead of every route when the local data could not be opened at start (a damaged file,
// a file of another program, a folder that cannot be written): it says what is wrong and where
// the file is, and offers to try again or to set the file aside and start afresh. Nothing is
// ever deleted.
#include "shell/boot.hpp"
#include "shell/screen.hpp"

#include <optional>
#include <string>

namespace orp::shell {

class StartProblemScreen : public Screen {
 public:
  enum class Request { None, Retry, SetAside };

  explicit StartProblemScreen(StartFailure failure) : failure_(std::move(failure)) {}
  web::Html render(ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

  // What the user asked for; the application closes the database and starts again.
  Request request() const { return request_; }
  // The outcome of a set-aside, shown on the next screen of this kind or as an alert.
  void setAsideFailed(std::string message) { setAsideError_ = std::move(message); }

 private:
  StartFailure failure_;
  Request request_ = Request::None;
  std::optional<std::string> setAsideError_;
};

inline constexpr const char* kStartRetryAction = "start-retry";
inline constexpr const char* kStartSetAsideAction = "start-set-aside";

}  // namespace orp::shell
