// The process entry point: builds the core and the window, runs until the window closes.
#include "app/app.hpp"
#include "core/async.hpp"
#include "host/gtk/host_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {

constexpr int kFatalExitStatus = 101;

int fatal(const std::string& reason) {
  std::cerr << "error while running ORP Tamuri Desktop: " << reason << '\n';
  return kFatalExitStatus;
}

orp::host::HostOptions parseOptions(int argc, char** argv) {
  orp::host::HostOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  return options;
}

int run(int argc, char** argv) {
  g_set_prgname("com.orptamuri.desktop");
  g_set_application_name("ORP Tamuri");
  const auto options = parseOptions(argc, argv);
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display");

  orp::CoreLoop core;
  orp::app::App app(core.executor());
  orp::host::HostWindow window(core, app, options);
  core.start();
  window.show();
  // A session logout or `kill` closes the application the same way as its window does.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  gtk_main();
  core.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fatal(e.what());
  }
}
