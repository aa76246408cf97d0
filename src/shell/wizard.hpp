#pragma once
// The five-step introduction shown on the first start of an installation.
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <cstddef>
#include <string_view>

namespace orp::shell {

struct WizardStep {
  std::string_view kicker;
  std::string_view title;
  std::string_view text;
};

inline constexpr std::size_t kWizardStepCount = 5;
const WizardStep& wizardStep(std::size_t index);

// The step index moves one at a time and stays within the five steps.
std::size_t wizardNext(std::size_t step);
std::size_t wizardBack(std::size_t step);

web::Html renderWizard(std::size_t step);

// Shown before any route until the introduction was finished once on this installation.
class WizardScreen : public Screen {
 public:
  web::Html render(ScreenContext& ctx) override { return renderWizard(step_); }
  bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;
  // The first page of a reloaded page starts over at the first step.
  void restart() { step_ = 0; }
  bool finished() const { return finished_; }

 private:
  void finish(ScreenContext& ctx);

  std::size_t step_ = 0;
  bool finished_ = false;
};

// Whether the introduction was finished: the host's marker, else the preferences' flag when the
// marker cannot be read.
bool wizardCompleted(Services& services);

inline constexpr const char* kWizardNextAction = "wizard-next";
inline constexpr const char* kWizardBackAction = "wizard-back";
inline constexpr const char* kWizardFinishAction = "wizard-finish";

}  // namespace orp::shell
