#pragma once
// A dialog that the main layout offers over every signed-in screen (the quick find). It lives as
// long as the layout, so it is not tied to one screen; it closes when another screen is entered
// or the layout is left.
#include "shell/screen.hpp"
#include "web/html.hpp"
#include "web/page.hpp"

#include <vector>

namespace orp::shell {

class LayoutOverlay {
 public:
  LayoutOverlay() = default;
  virtual ~LayoutOverlay() = default;
  LayoutOverlay(const LayoutOverlay&) = delete;
  LayoutOverlay& operator=(const LayoutOverlay&) = delete;

  // Nothing while closed.
  virtual web::Html render(ScreenContext& ctx) = 0;
  // False when the action is not this overlay's.
  virtual bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                        std::vector<web::Effect>& effects) = 0;
  virtual void close() = 0;
  // A frame of the camera the overlay asked for; ignored by overlays that use none.
  virtual void cameraFrame(const web::CameraFrame& frame, ScreenContext& ctx) {}
};

}  // namespace orp::shell
