#pragma once
// Camera access for the student photo: the page may ask for video, never for sound or anything
// else. Tests set ORP_MOCK_CAPTURE_DEVICES=1 so WebKit offers its fake camera instead.
#include <webkit2/webkit2.h>

namespace orp::host {

void allowCameraOnly(WebKitWebView* view);

}  // namespace orp::host
