#pragma once
// PNG images of an on-screen element: the element's markup is drawn alone, with the
// application's style sheet, in an off-screen view at twice its size on white, then saved where
// the user chooses (ORP_DOWNLOAD_DIR in tests).
#include "core/result.hpp"
#include "web/host_commands.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <boost/json.hpp>

#include <functional>

namespace orp::host {

using ExportDone = std::function<void(Result<boost::json::value>)>;

// Answers `done` once: null when saved or when the user cancelled the dialog, the error
// "Export PNG impossible." when no image could be made or written (then no file is left).
void exportPng(GtkWidget* window, WebKitWebView* mainView, const web::HostCommandCall& call,
               ExportDone done);

}  // namespace orp::host
