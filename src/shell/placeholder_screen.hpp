#pragma once
// What a route whose screen is not built yet shows: its title and a short notice.
#include "shell/screen.hpp"

#include <string>
#include <string_view>

namespace orp::shell {

class PlaceholderScreen : public Screen {
 public:
  explicit PlaceholderScreen(std::string_view title) : title_(title) {}
  web::Html render(ScreenContext& ctx) override;

 private:
  std::string title_;
};

}  // namespace orp::shell
