#include "host/gtk/printing.hpp"

#include "host/gtk/gobject_ptr.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace orp::host {
namespace {

struct Paper {
  const char* name;
  double widthMm;
  double heightMm;
  bool landscape;
  bool roll = false;  // paper from a roll: the page is as long as the document
};

// WebKitGTK ignores CSS @page size, so the paper is set on the print operation.
Paper paperFor(const std::string& name) {
  if (name == "A4-landscape") return {"a4-landscape", 210, 297, true};
  if (name == "72mm") return {"roll-72", 72, 297, false, true};
  if (name == "58mm") return {"roll-58", 58, 297, false, true};
  if (name == "card") return {"card-86x54", 86, 54, false};
  return {"a4", 210, 297, false};
}

constexpr double kCssPxPerMm = 96.0 / 25.4;
constexpr double kRollFeedMm = 4;      // blank paper after the last line, for tearing off
constexpr double kRollMinimumMm = 40;  // shorter pages jam some roll printers

struct PrintRequest {
  std::string html;
  Paper paper;
};

struct PrintJob {
  GtkWidget* window = nullptr;
  GtkWidget* offscreen = nullptr;  // owns the view
  WebKitWebView* view = nullptr;
  Paper paper{};
  bool printing = false;  // the print operation was started: the job can no longer be replaced
  bool ended = false;
  unsigned number = 0;  // idle callbacks find their job by number, never by a stale pointer
};

// The jobs of the GUI thread: the one loading or printing, and the latest request waiting for it.
struct Spooler {
  PrintJob* current = nullptr;
  std::optional<PrintRequest> waiting;
  GtkWidget* window = nullptr;
  WebKitWebContext* context = nullptr;
  int pdfNumber = 0;
  unsigned jobNumber = 0;
};
Spooler spooler;

void startJob(PrintRequest request);

void destroyJob(PrintJob* job) {
  g_signal_handlers_disconnect_by_data(job->view, job);
  webkit_web_view_stop_loading(job->view);
  gtk_widget_destroy(job->offscreen);
  delete job;
}

// Runs once per job, whether it printed, failed or was cancelled; then the waiting request starts.
void endJob(PrintJob* job) {
  if (job->ended) return;
  job->ended = true;
  if (spooler.current == job) spooler.current = nullptr;
  // The operation that reported the end still uses the view: destroy it from the main loop.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        destroyJob(static_cast<PrintJob*>(data));
        if (!spooler.current && spooler.waiting) {
          PrintRequest next = std::move(*spooler.waiting);
          spooler.waiting.reset();
          startJob(std::move(next));
        }
        return G_SOURCE_REMOVE;
      },
      job);
}

GObjectPtr<GtkPageSetup> pageSetupFor(const Paper& paper) {
  GtkPaperSize* size =
      gtk_paper_size_new_custom(paper.name, paper.name, paper.widthMm, paper.heightMm, GTK_UNIT_MM);
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  gtk_page_setup_set_paper_size(setup.get(), size);
  gtk_page_setup_set_orientation(setup.get(), paper.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                              : GTK_PAGE_ORIENTATION_PORTRAIT);
  // Margins belong to the document's own style sheet.
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                   gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
    set(setup.get(), 0, GTK_UNIT_MM);
  gtk_paper_size_free(size);
  return setup;
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer) {
  std::cerr << "ORP Tamuri Desktop: impression impossible: " << (error ? error->message : "?")
            << '\n';
}

gboolean runPrint(gpointer data) {
  auto* job = spooler.current;
  if (!job || job->number != GPOINTER_TO_UINT(data) || job->printing) return G_SOURCE_REMOVE;
  job->printing = true;
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(job->view));
  webkit_print_operation_set_page_setup(operation.get(), pageSetupFor(job->paper).get());
  g_signal_connect(operation.get(), "failed", G_CALLBACK(onPrintFailed), nullptr);
  g_signal_connect_swapped(operation.get(), "finished", G_CALLBACK(+[](PrintJob* j) { endJob(j); }),
                           job);
  const char* pdfDir = std::getenv("ORP_PRINT_TO_PDF_DIR");
  if (pdfDir && *pdfDir) {
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    const std::string file =
        std::string(pdfDir) + "/print-" + std::to_string(++spooler.pdfNumber) + ".pdf";
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    webkit_print_operation_set_print_settings(operation.get(), settings.get());
    webkit_print_operation_print(operation.get());
    return G_SOURCE_REMOVE;
  }
  // The dialog runs its own loop; a cancelled dialog reports no "finished".
  if (webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(job->window)) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
    endJob(job);
  return G_SOURCE_REMOVE;
}

// A roll page ends with the document: its length is read from a drawing of the whole document,
// since scripts, which could measure it, are off in print views.
void onMeasured(GObject* source, GAsyncResult* result, gpointer number) {
  GError* raw = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  PrintJob* job = spooler.current;
  if (surface && job && job->number == GPOINTER_TO_UINT(number)) {
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    const double heightMm = cairo_image_surface_get_height(surface) / scaleY / kCssPxPerMm;
    job->paper.heightMm = std::clamp(std::ceil(heightMm) + kRollFeedMm, kRollMinimumMm, 297.0 * 5);
  }
  if (surface) cairo_surface_destroy(surface);
  runPrint(number);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* job = static_cast<PrintJob*>(data);
  if (job->paper.roll) {
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onMeasured,
                                 GUINT_TO_POINTER(job->number));
    return;
  }
  // Printed from the main loop rather than from inside the view's own signal.
  g_idle_add(runPrint, GUINT_TO_POINTER(job->number));
}

void onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  std::cerr << "ORP Tamuri Desktop: document à imprimer illisible: "
            << (error ? error->message : "?") << '\n';
  endJob(static_cast<PrintJob*>(data));
}

void startJob(PrintRequest request) {
  auto* job = new PrintJob;
  job->window = spooler.window;
  job->paper = request.paper;
  job->number = ++spooler.jobNumber;
  job->offscreen = gtk_offscreen_window_new();
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserStyleSheet* hide =
      webkit_user_style_sheet_new(kHidePrintButtons, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content.get(), hide);
  webkit_user_style_sheet_unref(hide);
  job->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", spooler.context,
                                           "user-content-manager", content.get(), nullptr));
  // Documents are data to print, the school server's included: no script runs in them.
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(job->view), FALSE);
  // The view is as wide as the paper, so the measured length is the printed one.
  if (job->paper.roll)
    gtk_widget_set_size_request(GTK_WIDGET(job->view),
                                static_cast<int>(std::ceil(job->paper.widthMm * kCssPxPerMm)), 1);
  gtk_container_add(GTK_CONTAINER(job->offscreen), GTK_WIDGET(job->view));
  gtk_widget_show_all(job->offscreen);
  g_signal_connect(job->view, "load-changed", G_CALLBACK(onLoadChanged), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(onLoadFailed), job);
  spooler.current = job;
  webkit_web_view_load_html(job->view, request.html.c_str(), "orp://app/");
}

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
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

Result<boost::json::value> printDocument(GtkWidget* window, WebKitWebView* mainView,
                                         const web::HostCommandCall& call) {
  PrintRequest request{std::string(call.args.at("html").as_string()),
                       paperFor(std::string(call.args.at("paper").as_string()))};
  if (isBlank(request.html)) return boost::json::value(nullptr);
  spooler.window = window;
  spooler.context = webkit_web_view_get_context(mainView);
  if (spooler.current && spooler.current->printing) {
    spooler.waiting = std::move(request);  // the latest request waits; an older one is dropped
    return boost::json::value(nullptr);
  }
  if (spooler.current) {
    destroyJob(spooler.current);  // still loading: the newer document replaces it
    spooler.current = nullptr;
  }
  spooler.waiting.reset();  // an older request still waiting for a finished job is superseded
  startJob(std::move(request));
  return boost::json::value(nullptr);
}

}  // namespace orp::host
