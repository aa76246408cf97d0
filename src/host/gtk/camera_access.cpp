/*
 * Enables media capture in a web view and answers its permission requests through a signal
 * handler, so that only requests for video alone are granted.
 */
#include "host/gtk/camera_access.hpp"

#include <cstdlib>
#include <cstring>

namespace orp::host {

namespace {

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // WebKit denies
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // A request for camera and microphone together is denied as a whole, as is one for screen
  // capture.
  const bool videoOnly = webkit_user_media_permission_is_for_video_device(media) &&
                         !webkit_user_media_permission_is_for_audio_device(media) &&
                         !webkit_user_media_permission_is_for_display_device(media);
  if (videoOnly)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // TRUE tells WebKit the request has been answered, so its default handling does not run.
  return TRUE;
}

}  // namespace

void allowCameraOnly(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  const char* mock = std::getenv("ORP_MOCK_CAPTURE_DEVICES");
  // Only the exact value "1" counts; the variable merely being set changes nothing.
  if (mock && std::strcmp(mock, "1") == 0)
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
}

}  // namespace orp::host
