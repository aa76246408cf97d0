#pragma once
// The five-step introduction shown on the first start of an installation.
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

inline constexpr const char* kWizardNextAction = "wizard-next";
inline constexpr const char* kWizardBackAction = "wizard-back";
inline constexpr const char* kWizardFinishAction = "wizard-finish";

}  // namespace orp::shell
