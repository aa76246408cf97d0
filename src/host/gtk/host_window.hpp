#pragma once
// The main window, its web view on the orp:// scheme, the tray icon and the host commands.
#include "core/async.hpp"
#include "host/gtk/tray.hpp"
#include "web/page.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace orp::host {

struct HostOptions {
  bool automation = false;  // started by WebKitWebDriver
};

class HostWindow {
 public:
  HostWindow(CoreLoop& core, web::PageHandler& handler, HostOptions options);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void show();
  void showMainWindow();  // un-minimize, show, focus; each step runs even if one fails
  void requestRerender();
  // The top-level window; closing it ends the application (the caller connects "destroy").
  GtkWindow* window() const { return GTK_WINDOW(window_); }

 private:
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onHostMessage(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self);
  static WebKitWebView* onCreateAutomationView(WebKitAutomationSession*, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);

  void answerHostCommand(const std::string& messageJson, JSCContext* context,
                         WebKitScriptMessageReply* reply);

  CoreLoop& core_;
  web::PageHandler& handler_;
  web::PageServer server_;
  HostOptions options_;
  WebKitWebContext* context_ = nullptr;  // owned
  GtkWidget* window_ = nullptr;          // owned by GTK once shown
  WebKitWebView* view_ = nullptr;        // child of window_
  std::unique_ptr<Tray> tray_;
  std::shared_ptr<void> rerenderSubscription_;
};

}  // namespace orp::host
