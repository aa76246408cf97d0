#include "host/gtk/printing.hpp"

#include "host/gtk/gobject_ptr.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

namespace orp::host {
namespace {

struct Paper {
  const char* name;
  double widthMm;
  double heightMm;
  bool landscape;
};

// WebKitGTK ignores CSS @page size, so the paper is set on the print operation.
Paper paperFor(const std::string& name) {
  if (name == "A4-landscape") return {"a4-landscape", 210, 297, true};
  if (name == "72mm") return {"roll-72", 72, 297, false};
  if (name == "58mm") return {"roll-58", 58, 297, false};
  if (name == "card") return {"card-86x54", 86, 54, false};
  return {"a4", 210, 297, false};
}

struct PrintJob {
  GtkWidget* window;
  WebKitWebView* view;  // off-screen, owned by the job
  GtkWidget* offscreen;
  Paper paper;
};

std::atomic<bool> printing{false};
std::atomic<int> jobNumber{0};

void endJob(PrintJob* job) {
  gtk_widget_destroy(job->offscreen);
  delete job;
  printing = false;
}

void runPrint(PrintJob* job) {
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(job->view));
  GtkPaperSize* size = gtk_paper_size_new_custom(job->paper.name, job->paper.name,
                                                 job->paper.widthMm, job->paper.heightMm,
                                                 GTK_UNIT_MM);
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  gtk_page_setup_set_paper_size(setup.get(), size);
  gtk_page_setup_set_orientation(setup.get(), job->paper.landscape
                                                  ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                  : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_paper_size_free(size);
  webkit_print_operation_set_page_setup(operation.get(), setup.get());
  g_signal_connect_swapped(operation.get(), "finished", G_CALLBACK(+[](PrintJob* j) { endJob(j); }),
                           job);
  const char* pdfDir = std::getenv("ORP_PRINT_TO_PDF_DIR");
  if (pdfDir && *pdfDir) {
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    std::string file = std::string(pdfDir) + "/print-" + std::to_string(++jobNumber) + ".pdf";
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    webkit_print_operation_print(operation.get());
    return;
  }
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(job->window));
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  runPrint(static_cast<PrintJob*>(data));
}

}  // namespace

Result<void> printMainWindow(GtkWidget* window, WebKitWebView* view) {
  if (!window || !view) return makeError("Fenêtre d’impression introuvable.");
  auto* operation = webkit_print_operation_new(view);
  // The dialog opens after this call has answered: the caller does not wait for the user.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* op = WEBKIT_PRINT_OPERATION(data);
        auto* parent = GTK_WINDOW(g_object_get_data(G_OBJECT(op), "orp-parent"));
        webkit_print_operation_run_dialog(op, parent);
        return G_SOURCE_REMOVE;
      },
      operation, g_object_unref);
  g_object_set_data(G_OBJECT(operation), "orp-parent", window);
  return {};
}

Result<boost::json::value> printDocument(GtkWidget* window, const web::HostCommandCall& call) {
  if (printing.exchange(true)) return makeError("Une impression est déjà en cours.");
  auto* job = new PrintJob{window, nullptr, gtk_offscreen_window_new(),
                           paperFor(std::string(call.args.at("paper").as_string()))};
  job->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(job->view);
  // Documents are data to print: no script runs in them.
  webkit_settings_set_enable_javascript(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(job->offscreen), GTK_WIDGET(job->view));
  gtk_widget_show_all(job->offscreen);
  g_signal_connect(job->view, "load-changed", G_CALLBACK(onLoadChanged), job);
  const std::string html(call.args.at("html").as_string());
  webkit_web_view_load_html(job->view, html.c_str(), "about:blank");
  return boost::json::value(nullptr);
}

}  // namespace orp::host
