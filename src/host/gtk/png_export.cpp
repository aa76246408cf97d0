/*
 * Draws a piece of HTML in an off-screen web view and saves the picture as a PNG file. exportPng
 * checks the arguments, creates a PngJob and starts the load; the finished load triggers a
 * snapshot, and onSnapshot asks where to save it and writes it. Once a job exists, success,
 * cancellation and failure all end in finish, which answers the caller once and frees the job
 * later from the main loop.
 */
#include "host/gtk/png_export.hpp"

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/printing.hpp"
#include "print/file_names.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orp::host {
namespace {

constexpr const char* kFailure = "Export PNG impossible.";
// The page is zoomed and the view enlarged by the same factor, so the layout is unchanged but has
// twice the pixels: an element 300 wide gets a view 600 wide.
constexpr double kScale = 2.0;

// Lives on the heap because it must outlast exportPng; signal handlers and the snapshot carry it
// as a plain pointer, and only finish frees it.
struct PngJob {
  GtkWidget* window = nullptr;
  GtkWidget* offscreen = nullptr;  // owns the view
  WebKitWebView* view = nullptr;
  std::string fileName;
  ExportDone done;
  bool answered = false;
};

void finish(PngJob* job, Result<boost::json::value> result) {
  if (job->answered) return;
  job->answered = true;
  auto done = std::move(job->done);
  // WebKit also reports a load as finished after it has failed. Disconnecting keeps that signal
  // from starting a snapshot for a job that has already ended.
  g_signal_handlers_disconnect_by_data(job->view, job);
  // The snapshot callback may still be on the view's stack: destroy from the main loop.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* ended = static_cast<PngJob*>(data);
        // Destroying the off-screen window takes the view with it, so this has to come before the
        // job that points to it is deleted.
        gtk_widget_destroy(ended->offscreen);
        delete ended;
        return G_SOURCE_REMOVE;
      },
      job);
  done(std::move(result));
}

// Where to write: the test folder, or the user's choice; empty when the user cancelled.
std::string chooseDestination(GtkWidget* window, const std::string& name) {
  if (const char* dir = std::getenv("ORP_DOWNLOAD_DIR"); dir && *dir) {
    GCharPtr path(g_build_filename(dir, name.c_str(), nullptr));
    return path.get();
  }
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Enregistrer", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "Annuler",
      GTK_RESPONSE_CANCEL, "Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    // The chooser returns null when the choice has no local path; path then stays empty, just as
    // on cancel.
    if (chosen) path = chosen.get();
  }
  gtk_widget_destroy(chooser);
  return path;
}

// Writes next to the destination first, so a failed write never leaves a partial image there.
Result<void> writePng(cairo_surface_t* surface, const std::string& path) {
  // The suffix keeps the temporary file in the destination's folder, so the rename stays on one
  // file system and replaces the target in one step: plan.png is written as plan.png.part first.
  const std::string partial = path + ".part";
  // The rename is tried only after a successful write; if either fails, the temporary file is
  // removed.
  if (cairo_surface_write_to_png(surface, partial.c_str()) != CAIRO_STATUS_SUCCESS ||
      std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    return makeError(kFailure);
  }
  return {};
}

// The surface belongs to this function, so each path destroys it before calling finish.
void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<PngJob*>(data);
  GError* raw = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  if (!surface) return finish(job, makeError(kFailure));
  const bool drawn =
      cairo_image_surface_get_width(surface) > 0 && cairo_image_surface_get_height(surface) > 0;
  if (!drawn) {
    cairo_surface_destroy(surface);
    return finish(job, makeError(kFailure));
  }
  const std::string path = chooseDestination(job->window, job->fileName);
  if (path.empty()) {
    cairo_surface_destroy(surface);
    // Cancelling is not an error: the page receives null, the same answer as after a successful
    // save.
    return finish(job, boost::json::value(nullptr));
  }
  auto written = writePng(surface, path);
  cairo_surface_destroy(surface);
  if (!written) return finish(job, written.error());
  finish(job, boost::json::value(nullptr));
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Earlier load stages are skipped, as the style sheet may not have been applied yet. The
  // full-document region is then captured rather than just the visible part.
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot, data);
}

void onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  finish(static_cast<PngJob*>(data), makeError(kFailure));
}

// The element alone on a white page the width of the element, with the application's styles.
std::string documentFor(const std::string& elementHtml, int widthPx) {
  const std::string width = std::to_string(widthPx);
  return "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
         "<link rel=\"stylesheet\" href=\"orp://app/assets/app.css\"><style>"
         "html,body{margin:0;padding:0;background:#fff;width:" +
         width +
         "px;min-width:0;min-height:0;overflow:hidden}body>*{margin:0!important}</style>"
         "</head><body>" +
         elementHtml + "</body></html>";
}

}  // namespace

// The call must hold html, width, height and name with the right types, since at() and as_string()
// throw otherwise.
void exportPng(GtkWidget* window, WebKitWebView* mainView, const web::HostCommandCall& call,
               ExportDone done) {
  const std::string html(call.args.at("html").as_string());
  const double width = call.args.at("width").to_number<double>();
  const double height = call.args.at("height").to_number<double>();
  // Written as negated ranges so that NaN, which fails every comparison, is rejected too. No job
  // exists yet, so done is called directly.
  if (html.empty() || !(width >= 1 && width <= 10000) || !(height >= 1 && height <= 20000))
    return done(makeError(kFailure));
  auto* job = new PngJob;
  job->window = window;
  job->fileName = print::pngFileName(std::string(call.args.at("name").as_string()));
  job->done = std::move(done);
  job->offscreen = gtk_offscreen_window_new();
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserStyleSheet* hide =
      webkit_user_style_sheet_new(kHidePrintButtons, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content.get(), hide);
  webkit_user_style_sheet_unref(hide);
  // Sharing the main view's context gives this view the orp scheme, without which the style sheet
  // link in documentFor could not load.
  job->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                           webkit_web_view_get_context(mainView),
                                           "user-content-manager", content.get(), nullptr));
  // The element's markup is only drawn: no script runs in the export view.
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(job->view), FALSE);
  webkit_web_view_set_zoom_level(job->view, kScale);
  // Rounded up before scaling so that no edge is cut: a width of 300.2 becomes 301, and the view
  // 602 pixels wide.
  const int cssWidth = static_cast<int>(std::ceil(width));
  gtk_widget_set_size_request(GTK_WIDGET(job->view), static_cast<int>(cssWidth * kScale),
                              static_cast<int>(std::ceil(height) * kScale));
  gtk_container_add(GTK_CONTAINER(job->offscreen), GTK_WIDGET(job->view));
  gtk_widget_show_all(job->offscreen);
  // Both handlers are connected before the load starts, so no outcome can be missed.
  g_signal_connect(job->view, "load-changed", G_CALLBACK(onLoadChanged), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(onLoadFailed), job);
  webkit_web_view_load_html(job->view, documentFor(html, cssWidth).c_str(), "orp://app/");
}

}  // namespace orp::host
