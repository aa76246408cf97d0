#pragma once
// Printing from the host: the main window's page, or a whole document in an off-screen view.
#include "core/result.hpp"
#include "web/host_commands.hpp"

#include <boost/json.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orp::host {

Result<void> printMainWindow(GtkWidget* window, WebKitWebView* view);
// Loads the document into its own view and prints it on its paper. With ORP_PRINT_TO_PDF_DIR
// set (tests), each job is written there as a PDF file instead of opening the dialog.
Result<boost::json::value> printDocument(GtkWidget* window, const web::HostCommandCall& call);

}  // namespace orp::host
