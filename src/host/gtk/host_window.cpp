#include "host/gtk/host_window.hpp"

#include "host/gtk/camera_access.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/png_export.hpp"
#include "host/gtk/printing.hpp"
#include "print/file_names.hpp"
#include "web/assets.hpp"
#include "web/host_commands.hpp"

#include <boost/json.hpp>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace orp::host {
namespace json = boost::json;
namespace {

constexpr int kInitialWidth = 1440;
constexpr int kInitialHeight = 900;
// The minimum is requested on the web view, not the window, so it bounds the page area itself; the
// initial size is only the window's default.
constexpr int kMinimumWidth = 1100;
constexpr int kMinimumHeight = 700;

// Blocks until the stream ends. A request without a body gives an empty string, and a read error
// ends the loop just like the end of the stream, keeping the bytes read so far.
std::string readRequestBody(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return {};
  std::string body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

// Must run on the GTK main thread. g_bytes_new copies the body and the memory stream takes its own
// reference to the bytes, so neither depends on `response` once this returns.
void finishSchemeRequest(WebKitURISchemeRequest* request, web::SchemeResponse response) {
  auto* bytes = g_bytes_new(response.body.data(), response.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending never replaces: a Content-Type also present in response.headers would be sent a
  // second time.
  soup_message_headers_append(headers, "Content-Type", response.contentType.c_str());
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The address is checked before the desktop sees it; a refusal and a failed launch both come back
// as an Error, for the caller to log or pass to the page.
Result<void> openWithDesktop(const std::string& url) {
  if (auto allowed = web::checkExternalUrl(url); !allowed) return allowed.error();
  GError* raw = nullptr;
  // GIO hands the address to the desktop's handler for its scheme, without a shell.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return makeError(error ? error->message : "Ouverture impossible.");
  }
  return {};
}

// The page only ever shows orp://app/; links elsewhere open in the user's browser.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves the decision to WebKit's default; response decisions take this way, and
  // only navigations and new windows are judged below.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.rfind("orp://app/", 0) == 0)
    return FALSE;
  // A document the page wrote inline into a sandboxed frame (a server's report card) loads as
  // about:srcdoc; it never leaves the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target == "about:srcdoc")
    return FALSE;
  // The page's own files (CSV) are saved, never shown in place of the application.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      target.rfind("blob:orp://app/", 0) == 0) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // The navigation is dropped in every remaining case, but the desktop is asked only after a click
  // or key press, so a script that redirects by itself opens nothing.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = openWithDesktop(target); !opened)
      std::cerr << "ORP Tamuri Desktop: " << opened.error().message << '\n';
  }
  return TRUE;
}

// A file name offered by the page, reduced to a safe base name.
std::string safeFileName(const char* suggested) {
  return print::safeFileName(suggested ? suggested : "");
}

// Returns TRUE on every path, because the destination has been set or the download cancelled by
// then. A non-empty ORP_DOWNLOAD_DIR bypasses the dialog and saves there under the cleaned name;
// an empty value counts as unset.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  const std::string name = safeFileName(suggested);
  // A file of that name is replaced: the dialog has asked, and a second export of the day must
  // not leave the first one's figures in place.
  webkit_download_set_allow_overwrite(download, TRUE);
  if (const char* dir = std::getenv("ORP_DOWNLOAD_DIR"); dir && *dir) {
    GCharPtr path(g_build_filename(dir, name.c_str(), nullptr));
    webkit_download_set_destination(download, path.get());
    return TRUE;
  }
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Enregistrer", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "Annuler",
      GTK_RESPONSE_CANCEL, "Enregistrer", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  // gtk_dialog_run spins a nested main loop, so other main-thread callbacks can run before it
  // returns. Any response but ACCEPT, closing the dialog included, cancels the download, which
  // then reaches onDownloadFailed as CANCELLED_BY_USER and stays silent.
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    webkit_download_set_destination(download, path.get());
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(chooser);
  return TRUE;
}

// A file that could not be written (a read-only folder, a full disk) is said, never passed over.
void onDownloadFailed(WebKitDownload*, GError* error, gpointer window) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;  // the save dialog was closed: the user's choice
  std::cerr << "ORP Tamuri Desktop: " << error->message << '\n';
  // The dialog is shown without waiting and destroys itself on its response. The error goes in
  // through %s, so a percent sign in a file name is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
      "Le fichier n’a pas pu être enregistré : %s", error->message);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Both handlers are attached as the download starts, before its destination is asked for; `window`
// becomes the parent of their dialogs.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer window) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), window);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), window);
}

// An Error rejects the page's promise with its message; a value is serialized and rebuilt as a
// JavaScript value in `context`. Main thread only, since it touches WebKit and JavaScriptCore
// objects.
void replyWith(WebKitScriptMessageReply* reply, JSCContext* context,
               const Result<json::value>& result) {
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
    return;
  }
  const std::string text = json::serialize(*result);
  GObjectPtr<JSCValue> value(jsc_value_new_from_json(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace

// The order matters: the context with its scheme and the content manager must exist before the
// view built from them, and window_ before the download signal that carries it. WebKit and GTK
// callbacks receive `this` as a raw pointer, so the object must stay at one address while they can
// fire.
HostWindow::HostWindow(CoreLoop& core, web::PageHandler& handler, HostOptions options)
    : core_(core), handler_(handler), server_(handler), options_(options) {
  context_ = webkit_web_context_new();
  // Nothing the page loads is worth keeping in memory: the files are in the binary, and every
  // screen comes from the core again.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, "orp", &HostWindow::onSchemeRequest, this,
                                         nullptr);
  // Secure and CORS-enabled so fetch() and blob: work; never "local", which breaks both.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orp");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orp");
  // The interface is French whatever the machine's locale: date fields then show and take the
  // day first.
  const gchar* const languages[] = {"fr-FR", "fr", nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&HostWindow::onAutomationStarted),
                     this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orp", nullptr);
  // The detail after "::" must equal the name registered just above, or the page's messages reach
  // no handler.
  g_signal_connect(content, "script-message-with-reply-received::orp",
                   G_CALLBACK(&HostWindow::onHostMessage), this);

  // g_object_new is used because the context, the content manager and the automation flag can be
  // set only at construction.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                   "is-controlled-by-automation", options_.automation, nullptr));
  // The view holds its own reference to the manager, so the one from creation is released here.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page cache would keep pages the core renders anew anyway.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // The screens are forms and tables painted straight into the window: compositing layers
  // (GL textures, through software GL on a computer without a graphics card) held 80–110 MB
  // more in the web process and grew with every large screen visited.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  allowCameraOnly(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "ORP Tamuri");
  gtk_window_set_default_size(GTK_WINDOW(window_), kInitialWidth, kInitialHeight);
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinimumWidth, kMinimumHeight);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  // The window takes over the view's floating reference; view_ is a plain pointer, valid as long
  // as the window keeps its child.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&HostWindow::onWindowState), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownloadStarted), window_);

  // The pixbuf belongs to the loader and the window takes its own reference, so the loader may go
  // at the end of the block. A missing or undecodable icon leaves the window without one.
  if (auto icon = web::findAsset("/assets/icon-32.png")) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon->body.data()),
                            icon->body.size(), nullptr);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  }
  tray_ = std::make_unique<Tray>([this] { showMainWindow(); });

  // Pushes come from the core thread: subscribe there, act here.
  asio::post(core_.executor(), [this, &handler] {
    // Signal has no lock, so its slot list must be changed on the thread that emits. The handle
    // has to be kept: dropped here, the subscription would end at once.
    rerenderSubscription_ = handler.rerenderRequested.subscribe(
        [this] { onMainThread([this] { requestRerender(); }); });
  });
}

// Gives back the reference from webkit_web_context_new; the view holds another of its own.
HostWindow::~HostWindow() {
  if (context_) g_object_unref(context_);
}

void HostWindow::show() {
  webkit_web_view_load_uri(view_, "orp://app/");
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// The core hears when the window is minimised or withdrawn and when it comes back.
gboolean HostWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  constexpr auto hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
  // Focus and maximise changes also raise this event and are skipped. The window counts as visible
  // only when neither bit is left: going from iconified to neither posts true.
  if (!(event->changed_mask & hidden)) return FALSE;
  const bool visible = !(event->new_window_state & hidden);
  auto* window = static_cast<HostWindow*>(self);
  // Only the handler and the flag are captured, so no GTK state is read on the core thread.
  asio::post(window->core_.executor(),
             [&handler = window->handler_, visible] { handler.windowVisibilityChanged(visible); });
  return FALSE;
}

void HostWindow::showMainWindow() {
  if (!window_) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// Main thread only. The script tests window.orp first, so a push that arrives before the page has
// set it up does nothing; no callback is given, so the outcome is ignored.
void HostWindow::requestRerender() {
  webkit_web_view_evaluate_javascript(view_, "window.orp && window.orp.rerender()", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Method, path and body are copied out here, on the main thread, so the coroutine works on plain
// data. A missing method reads as GET and an empty path as "/".
void HostWindow::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  web::SchemeRequest message;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  message.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  message.path = path && *path ? path : "/";
  message.body = readRequestBody(request);
  // WebKit's own reference may end when this handler returns; this one is released on the main
  // thread after the answer is sent.
  g_object_ref(request);
  asio::co_spawn(self->core_.executor(), self->server_.serve(std::move(message)),
                 [request](std::exception_ptr failure, web::SchemeResponse response) {
                   // An exception in the coroutine still becomes an answer, so the page's request
                   // ends with a 500 instead of hanging.
                   if (failure) response = {500, "text/plain; charset=utf-8", "Erreur interne", {}};
                   onMainThread([request, response = std::move(response)]() mutable {
                     finishSchemeRequest(request, std::move(response));
                     g_object_unref(request);
                   });
                 });
}

// TRUE tells WebKit that the reply is taken care of, even if it comes later. A value with no JSON
// form, such as undefined, is passed on as "null".
gboolean HostWindow::onHostMessage(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<HostWindow*>(data);
  GCharPtr text(jsc_value_to_json(value, 0));
  self->answerHostCommand(text ? text.get() : "null", jsc_value_get_context(value), reply);
  return TRUE;
}

void HostWindow::answerHostCommand(const std::string& messageJson, JSCContext* jsContext,
                                   WebKitScriptMessageReply* reply) {
  boost::system::error_code ec;
  json::value message = json::parse(messageJson, ec);
  // This reference covers the synchronous paths and drops by itself; the asynchronous ones call
  // release() and unref it after replying.
  GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsContext)));
  // Text that fails to parse is handed on as a JSON null, so parseHostCommand decides on it like
  // on any other message.
  auto call = web::parseHostCommand(ec ? json::value() : message);
  if (!call) {
    replyWith(reply, context.get(), call.error());
    return;
  }
  if (call->name == "print_document") {
    replyWith(reply, context.get(), printDocument(window_, view_, *call));
    return;
  }
  if (call->name == "export_png") {
    // The reply must outlive this call. The callback gives back both this reference and the
    // context's, so it has to run exactly once.
    webkit_script_message_reply_ref(reply);
    exportPng(window_, view_, *call, [reply, context = context.release()](Result<json::value> r) {
      replyWith(reply, context, r);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
    return;
  }
  web::NativeHost native;
  native.printMainWindow = [this]() -> Result<void> { return printMainWindow(window_, view_); };
  native.openExternal = openWithDesktop;
  if (!web::commandTouchesDisk(call->name)) {
    replyWith(reply, context.get(), web::runHostCommand(*call, native));
    return;
  }
  // Disk commands run off the GUI thread so a slow disk never freezes the window.
  webkit_script_message_reply_ref(reply);
  // The thread is detached and outlasts this frame, so the command and the native functions are
  // copied into it; the reply and context are only carried there and used back on the main thread.
  std::thread([call = *call, native, reply, context = context.release()] {
    auto result = web::runHostCommand(call, native);
    onMainThread([result = std::move(result), reply, context] {
      replyWith(reply, context, result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }).detach();
}

// Hands the driver the window's existing view instead of a new one, so automated runs act on the
// same page a user sees.
WebKitWebView* HostWindow::onCreateAutomationView(WebKitAutomationSession*, gpointer data) {
  return static_cast<HostWindow*>(data)->view_;
}

// Connected only when the automation option is set. The session keeps its own reference to the
// info, and `data` is passed on so that the view can be found.
void HostWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "ORP Tamuri");
  webkit_application_info_set_version(info, 1, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&HostWindow::onCreateAutomationView),
                   data);
}

}  // namespace orp::host
