#include "host/gtk/tray.hpp"

#include "core/paths.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "web/assets.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orp::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTooltip = "ORP Tamuri";
constexpr const char* kIconName = "orp-tamuri-tray";

GdkPixbuf* trayPixbuf() {
  auto icon = web::findAsset("/assets/icon-32.png");
  if (!icon) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon->body.data()),
                          icon->body.size(), nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

// The indicator protocol passes an icon by name and folder: the program's own icon is written
// once to the user's cache, so that the tray shows it also when the program is not installed.
std::string writeIconFolder() {
  auto icon = web::findAsset("/assets/icon-32.png");
  if (!icon) return {};
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), kAppIdentifier, "tray", nullptr));
  std::error_code ec;
  fs::create_directories(folder.get(), ec);
  if (ec) return {};
  const fs::path file = fs::path(folder.get()) / (std::string(kIconName) + ".png");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(icon->body.data(), static_cast<std::streamsize>(icon->body.size()));
  return out ? std::string(folder.get()) : std::string();
}

// A StatusNotifierItem host is present when the watcher's name has an owner on the session bus.
bool desktopOffersIndicators() {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

Tray::Tray(std::function<void()> showWindow) : showWindow_(std::move(showWindow)) {
  if (desktopOffersIndicators())
    createIndicator();
  else
    createStatusIcon();
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) gtk_widget_destroy(menu_);
  if (statusIcon_) g_object_unref(statusIcon_);
}

void Tray::createIndicator() {
  const std::string folder = writeIconFolder();
  if (folder.empty()) return createStatusIcon();
  AppIndicator* indicator = app_indicator_new_with_path(
      kAppIdentifier, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  app_indicator_set_title(indicator, kTooltip);
  // Indicators open their menu on a click: its one item, also the middle click, brings the
  // window back.
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  GtkWidget* item = gtk_menu_item_new_with_label("Afficher ORP Tamuri");
  g_signal_connect(item, "activate", G_CALLBACK(&Tray::onActivate), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  app_indicator_set_secondary_activate_target(indicator, item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = G_OBJECT(indicator);
}

void Tray::createStatusIcon() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GObjectPtr<GdkPixbuf> pixbuf(trayPixbuf());
  if (!pixbuf) return;
  statusIcon_ = gtk_status_icon_new_from_pixbuf(pixbuf.get());
  gtk_status_icon_set_tooltip_text(statusIcon_, kTooltip);
  gtk_status_icon_set_title(statusIcon_, kTooltip);
  // "activate" is the end of a left click; presses, right and middle clicks are not connected.
  g_signal_connect(statusIcon_, "activate", G_CALLBACK(&Tray::onActivate), this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void Tray::onActivate(gpointer, gpointer self) {
  static_cast<Tray*>(self)->showWindow_();
}

}  // namespace orp::host
