#pragma once
// The tray icon that brings the main window back. Desktops that offer the StatusNotifierItem
// protocol (GNOME with its indicator extension, KDE, XFCE, …) get an indicator; the others the
// classic status icon, whose left click brings the window back.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace orp::host {

class Tray {
 public:
  explicit Tray(std::function<void()> showWindow);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // True when the desktop shows the tray as a StatusNotifierItem.
  bool usesIndicator() const { return indicator_ != nullptr; }

 private:
  void createIndicator();
  void createStatusIcon();
  static void onActivate(gpointer source, gpointer self);

  std::function<void()> showWindow_;
  GObject* indicator_ = nullptr;         // AppIndicator, owned
  GtkWidget* menu_ = nullptr;            // the indicator's menu, owned
  GtkStatusIcon* statusIcon_ = nullptr;  // owned
};

}  // namespace orp::host
