// The process entry point: one instance per user. The first start owns the window; a later
// start hands its command line to it over the session bus and exits.
#include "app/app.hpp"
#include "core/async.hpp"
#include "core/folder_lock.hpp"
#include "core/heap.hpp"
#include "core/paths.hpp"
#include "host/gtk/command_line.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/host_window.hpp"
#include "store/backup.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orp::host::CommandLine;
using orp::host::GObjectPtr;

constexpr int kFatalExitStatus = 101;
constexpr int kUsageExitStatus = 2;

std::string fatalLine(const std::string& reason) {
  return "error while running ORP Tamuri Desktop: " + reason + "\n";
}

std::vector<std::string> argumentsOf(GApplicationCommandLine* line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  return arguments;
}

// A relative backup name is meant from the folder where the user typed the command.
fs::path backupTarget(GApplicationCommandLine* line, const std::string& file) {
  fs::path target(file);
  if (target.is_absolute()) return target;
  const char* cwd = g_application_command_line_get_cwd(line);
  return cwd ? fs::path(cwd) / target : fs::absolute(target);
}

orp::Result<fs::path> backup(const fs::path& target, bool force) {
  auto dir = orp::configDir();
  if (!dir) return dir.error();
  return orp::store::backupDatabaseFile(*dir / "orp_tamuri.db", target, force);
}

void report(GApplicationCommandLine* line, const orp::Result<fs::path>& written) {
  if (written)
    g_application_command_line_print(line, "Sauvegarde écrite dans %s\n", written->c_str());
  else
    g_application_command_line_printerr(line, "orp-tamuri : %s\n", written.error().message.c_str());
}

// The window side of the instance, created by the first start that asks for a window.
struct Running {
  orp::FolderLock lock;
  std::unique_ptr<orp::CoreLoop> core;
  std::unique_ptr<orp::app::App> app;
  std::unique_ptr<orp::host::HostWindow> window;
};

class Instance {
 public:
  explicit Instance(const CommandLine& line) : automation_(line.automation) {
    // Under WebKitWebDriver every test start must get its own process, even while the previous
    // test's application is still closing on the same bus; the folder lock still guards the data.
    const bool unique = !automation_ && sessionBusReachable();
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                G_APPLICATION_SEND_ENVIRONMENT);
    if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    application_.reset(g_application_new(orp::kAppIdentifier, flags));
    g_signal_connect(application_.get(), "command-line", G_CALLBACK(&Instance::onCommandLine),
                     this);
  }

  int run(int argc, char** argv) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(signal, &Instance::onStopSignal, this);
    const int status = g_application_run(application_.get(), argc, argv);
    stop();
    return status;
  }

 private:
  static bool sessionBusReachable() {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    orp::host::GErrorPtr error(raw);
    return bus != nullptr;
  }

  static int onCommandLine(GApplication*, GApplicationCommandLine* line, gpointer self) {
    return static_cast<Instance*>(self)->handle(line);
  }

  // A logout or `kill` closes the application the same way as its window does.
  static gboolean onStopSignal(gpointer self) {
    auto* instance = static_cast<Instance*>(self);
    if (instance->running_ && instance->running_->window)
      gtk_widget_destroy(GTK_WIDGET(instance->running_->window->window()));
    else
      g_application_quit(instance->application_.get());
    return G_SOURCE_CONTINUE;
  }

  static void onWindowDestroyed(GtkWidget*, gpointer self) {
    g_application_release(static_cast<Instance*>(self)->application_.get());
  }

  int handle(GApplicationCommandLine* line) {
    const auto parsed = orp::host::parseCommandLine(argumentsOf(line));
    if (!parsed.error.empty()) {
      g_application_command_line_printerr(line, "orp-tamuri : %s\n", parsed.error.c_str());
      return kUsageExitStatus;
    }
    if (parsed.help || parsed.version) {
      const auto text = parsed.help ? orp::host::usageText() : orp::host::versionText();
      g_application_command_line_print(line, "%s", text.c_str());
      return 0;
    }
    if (parsed.backupFile)
      return startBackup(line, backupTarget(line, *parsed.backupFile), parsed.force);
    return showWindow(line);
  }

  // From another process the copy is written off the GUI thread and the caller waits for its
  // answer; in this process (nothing else runs) it is written at once.
  int startBackup(GApplicationCommandLine* line, fs::path target, bool force) {
    if (!g_application_command_line_get_is_remote(line)) {
      const auto written = backup(target, force);
      report(line, written);
      return written ? 0 : 1;
    }
    g_object_ref(line);
    g_application_hold(application_.get());
    std::thread([this, line, target = std::move(target), force] {
      auto written = backup(target, force);
      orp::host::onMainThread([this, line, written = std::move(written)] {
        report(line, written);
        // The caller's exit status is sent once the command line is released.
        g_application_command_line_set_exit_status(line, written ? 0 : 1);
        g_object_unref(line);
        g_application_release(application_.get());
      });
    }).detach();
    return 0;
  }

  int showWindow(GApplicationCommandLine* line) {
    if (running_) {
      // The launcher's token lets the desktop give the window the focus it asked for.
      for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* token = g_application_command_line_getenv(line, name);
        if (!token || !*token) continue;
        gtk_window_set_startup_id(running_->window->window(), token);
        break;
      }
      running_->window->showMainWindow();
      return 0;
    }
    auto dir = orp::ensureConfigDir();
    if (!dir) {
      g_application_command_line_printerr(line, "%s", fatalLine(dir.error().message).c_str());
      return kFatalExitStatus;
    }
    // Two processes on one database would each keep their own catalog in memory and overwrite
    // each other's changes. A closing instance gets a moment to let go.
    auto lock = orp::FolderLock::acquire(*dir, automation_ ? 15s : 3s);
    if (!lock) {
      g_application_command_line_printerr(line, "orp-tamuri : %s\n", lock.error().message.c_str());
      return 1;
    }
    // GTK would set the user's locale inside gtk_init, while the boot already runs: set here,
    // before the core's thread starts, as setlocale must not run beside a thread that reads it.
    std::setlocale(LC_ALL, "");
    // Numbers the core writes into the page and its files (CSS widths, JSON, attributes) keep a
    // decimal point: under fr_FR "%.2f" gave "42,00%", which no style sheet reads.
    std::setlocale(LC_NUMERIC, "C");
    gtk_disable_setlocale();
    // The boot (database, session, the school's document) runs while GTK opens the display and
    // WebKit builds the window and starts the page's processes: on a large school the document
    // is the longest step of a start, the window the next.
    Running running{std::move(*lock), std::make_unique<orp::CoreLoop>(), nullptr, nullptr};
    const char* trace = std::getenv("ORP_START_TRACE");
    const char* scanFrame = std::getenv("ORP_SCAN_TEST_FRAME");
    running.app = std::make_unique<orp::app::App>(
        running.core->executor(),
        orp::shell::BootOptions{.traceStart = trace && *trace,
                                .scanTestFrame = scanFrame ? scanFrame : ""});
    running.core->start();
    if (!gtk_init_check(nullptr, nullptr)) {
      running.core->stop();  // the boot stops before the application it works for goes
      g_application_command_line_printerr(line, "%s", fatalLine("cannot open the display").c_str());
      return kFatalExitStatus;
    }
    running.window = std::make_unique<orp::host::HostWindow>(
        *running.core, *running.app, orp::host::HostOptions{.automation = automation_});
    running_ = std::move(running);
    g_application_hold(application_.get());
    g_signal_connect(running_->window->window(), "destroy",
                     G_CALLBACK(&Instance::onWindowDestroyed), this);
    running_->window->show();
    return 0;
  }

  void stop() {
    if (!running_) return;
    running_->core->stop();
    running_->window.reset();
    running_->app.reset();
    running_->core.reset();
    running_.reset();
  }

  bool automation_;
  GObjectPtr<GApplication> application_;
  std::optional<Running> running_;
};

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto line = orp::host::parseCommandLine(arguments);
  // Help, version and mistakes are answered here, without asking a running instance.
  if (!line.error.empty()) {
    std::cerr << "orp-tamuri : " << line.error << "\nEssayez « orp-tamuri --help ».\n";
    return kUsageExitStatus;
  }
  if (line.help || line.version) {
    std::cout << (line.help ? orp::host::usageText() : orp::host::versionText());
    return 0;
  }
  // What the running instance prints for this command comes back through g_print, which would
  // turn accents into '?' under a C locale: the French text is written as the UTF-8 it is.
  g_set_print_handler([](const gchar* text) { std::fputs(text, stdout); });
  g_set_printerr_handler([](const gchar* text) { std::fputs(text, stderr); });
  // The window's class and the desktop entry's name are the application identifier.
  g_set_prgname(orp::kAppIdentifier);
  g_set_application_name("ORP Tamuri");
  gdk_set_program_class(orp::kAppIdentifier);
  Instance instance(line);
  return instance.run(argc, argv);
}

// WebKit paints with the processor instead of GL wherever it still uses layers (printing, PNG
// export; the main window has none): they are forms and tables, and on a school computer without
// a graphics card (software GL) GL painting held 95–180 MB more in the web process. Set before
// any thread starts, as the environment is not thread-safe; a value the user set wins.
void paintLayersWithProcessor() {
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace

int main(int argc, char** argv) {
  orp::tuneHeapForLargeDocuments();
  paintLayersWithProcessor();
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << fatalLine(e.what());
    return kFatalExitStatus;
  }
}
