#pragma once
// Printing from the host: the main window's page, or a whole document in an off-screen view.
#include "core/result.hpp"
#include "web/host_commands.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <boost/json.hpp>

namespace orp::host {

Result<void> printMainWindow(GtkWidget* window, WebKitWebView* view);
// Loads the document into its own script-free view (sharing the main view's web context, so that
// orp://app/ images load) and prints it on its paper. One job at a time: a request that arrives
// while another is still loading replaces it, one that arrives while a job prints waits for it
// (only the latest waits). An empty document prints nothing. With ORP_PRINT_TO_PDF_DIR set
// (tests), each job is written there as print-N.pdf instead of opening the dialog.
Result<boost::json::value> printDocument(GtkWidget* window, WebKitWebView* mainView,
                                         const web::HostCommandCall& call);

// The style that keeps print buttons out of every printed or exported image.
inline constexpr const char* kHidePrintButtons =
    ".print-button,.print-btn,.print-actions{display:none!important}";

}  // namespace orp::host
