// The real application's start on a large generated school, signed in with a year chosen: from
// the process start to the stores ready ("core ready": database open, session, home's summary and
// the waiting count read), to the home screen painted in the window, and to the catalog document
// loaded behind it, each as a ratio against the floor measured in the same run: a fresh process
// that opens the same database, reads the stored document's text and parses it (store_bench's own
// floor child). A small school gives what the window and the web view cost on their own: home
// painted on the large school against the small school's, in the same run, is the start's goal
// (1.3 x; 1.5 x on a school four times larger: 20000 240000).
//
// Needs a display: xvfb-run -a build/bench/start_bench [students] [payments] [runs]
// The application is started with ORP_START_TRACE set and says on stderr when each point is
// reached; the times are taken here, when its lines arrive. The school server is not reachable
// (its address is a closed port), as in a start without network: nothing waits on it.
#include "large_school.hpp"
#include "store_run.hpp"

#include "core/paths.hpp"
#include "session/credential_store.hpp"
#include "session/identity.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/schema.hpp"
#include "web/host_commands.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace orp;
using Clock = std::chrono::steady_clock;
using bench::check;
using bench::runOn;

constexpr auto kStartLimit = std::chrono::seconds(90);

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A home folder of its own: the application finds its database, its wizard marker and its
// caches there, as a user's would be.
struct Profile {
  fs::path root;
  fs::path database() const { return root / "config" / kAppIdentifier / "orp_tamuri.db"; }
  std::vector<std::string> environment() const {
    return {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CACHE_HOME=" + (root / "cache").string()};
  }
};

// A signed-in school administrator who sees every home figure, in the generated school's year.
json::object benchSession() {
  auto session = json::parse(R"({"token":"","deviceUuid":"bench",
      "user":{"id":1,"name":"Banc d'essai","is_admin_ecole":true,
              "permissions":["eleves.voir","paiements.voir","depenses.voir"]},
      "school":{"id":1,"name":"École du banc d'essai"},
      "year":{"id":2,"annee":"2025-2026"},"years":[{"id":2,"annee":"2025-2026"}]})")
                     .as_object();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  session["authenticatedAt"] = session::formatIsoUtc(now);
  return session;
}

// Writes the profile the application starts from: wizard done, session, the school's document
// checkpointed into the database file. Returns the document's text size.
std::size_t prepareProfile(const Profile& profile, const bench::LargeSchoolOptions& options) {
  fs::create_directories(profile.database().parent_path());
  for (const auto& entry : profile.environment()) {
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  check(web::completeWizard(), "wizard marker");
  asio::io_context io;
  auto db = check(store::Database::open(profile.database()), "open");
  check(runOn(io, store::initSchema(*db)), "schema");
  session::CredentialStore credentials(session::CredentialStore::Backend::MemoryOnly);
  session::SessionStore sessions(*db, credentials);
  check(runOn(io, sessions.setSession(benchSession())), "session");
  store::CatalogStore catalog(io.get_executor(), db, [&] { return sessions.session(); });
  check(runOn(io, catalog.hydrateCatalog()), "hydrate");
  auto document = bench::generateLargeSchool(options);
  const std::size_t textSize = json::serialize(document).size();
  check(runOn(io, catalog.setCatalog(std::move(document))), "save the document");
  check(runOn(io, db->select("PRAGMA wal_checkpoint(TRUNCATE)")), "log checkpoint");
  return textSize;
}

// Every start reads a copy of the prepared file, so that none leaves anything for the next.
void restoreDatabase(const Profile& profile, const fs::path& pristine) {
  const auto file = profile.database();
  for (const auto* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  fs::copy_file(pristine, file);
}

// The floor: store_bench's fresh-process read + parse of the stored document, in milliseconds.
double floorOnce(const fs::path& storeBench, const fs::path& file) {
  const std::string command = "'" + storeBench.string() + "' start floor '" + file.string() + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) throw std::runtime_error("cannot start store_bench");
  double took = 0;
  const bool read = std::fscanf(child, "%lf", &took) == 1;
  if (::pclose(child) != 0 || !read) throw std::runtime_error("the floor child failed");
  return took;
}

struct StartTimes {
  double coreReady = 0;
  double painted = 0;
  double catalogLoaded = 0;
  std::string path;
};

// A started application in its own process group, its stderr read here line by line.
class AppProcess {
 public:
  AppProcess(const fs::path& binary, const Profile& profile) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> env = profile.environment();
    env.push_back("ORP_START_TRACE=1");
    // A closed port: the start must not wait on the network, and nothing is downloaded.
    env.push_back("ORP_API_BASE_URL=http://127.0.0.1:9/api");
    env.push_back("ORP_WEB_BASE_URL=http://127.0.0.1:9");
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const auto name = entry.substr(0, entry.find('='));
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& own) {
        return own.compare(0, name.size() + 1, name + "=") == 0;
      });
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = binary.string();
    char* argv[] = {program.data(), nullptr};

    started_ = Clock::now();
    const int failed =
        ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (failed) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start " + program);
    }
    stderr_ = fds[0];
  }

  ~AppProcess() {
    stop();
    if (stderr_ >= 0) ::close(stderr_);
  }

  // Reads the application's lines until the first screen is reported painted and the catalog
  // loaded (in either order).
  StartTimes waitForPaint() {
    StartTimes times;
    std::string pending;
    const auto deadline = started_ + kStartLimit;
    while (Clock::now() < deadline) {
      pollfd fd{stderr_, POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      char buffer[4096];
      const auto n = ::read(stderr_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the application stopped during its start:\n" + log_);
      const double at = ms(Clock::now() - started_);
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        log_ += line + '\n';
        const std::string prefix = web::kStartTracePrefix;
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string what = line.substr(prefix.size());
        if (std::getenv("START_BENCH_VERBOSE"))
          std::fprintf(stderr, "  %7.1f ms  %s\n", at, what.c_str());
        if (what == "core ready") times.coreReady = at;
        if (what == "catalog loaded") times.catalogLoaded = at;
        const std::string painted = "first screen painted ";
        if (what.rfind(painted, 0) == 0) {
          times.painted = at;
          times.path = json::parse(what.substr(painted.size())).as_string().c_str();
        }
        if (times.painted > 0 && times.catalogLoaded > 0) return times;
      }
    }
    throw std::runtime_error("no screen painted in 90 s:\n" + log_);
  }

  // Closes the window the way a logout does, then makes sure the whole group is gone.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // web and network helper processes, if any outlived the window
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  Clock::time_point started_;
  std::string log_;
};

struct Figures {
  double floor = 0;
  double coreReady = 0;
  double painted = 0;
  double catalogLoaded = 0;
  std::string path;
};

// Alternates floor and application starts so that both meet the same machine load.
Figures measure(const Profile& profile, const fs::path& pristine, const fs::path& app,
                const fs::path& storeBench, int runs) {
  std::vector<double> floors, ready, painted, loaded;
  Figures figures;
  for (int i = 0; i < runs; ++i) {
    restoreDatabase(profile, pristine);
    floors.push_back(floorOnce(storeBench, profile.database()));
    restoreDatabase(profile, pristine);
    AppProcess process(app, profile);
    const auto times = process.waitForPaint();
    ready.push_back(times.coreReady);
    painted.push_back(times.painted);
    loaded.push_back(times.catalogLoaded);
    figures.path = times.path;
  }
  figures.floor = median(floors);
  figures.coreReady = median(ready);
  figures.painted = median(painted);
  figures.catalogLoaded = median(loaded);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = bench::schoolFromArgs(argc, argv);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "start_bench needs a display: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  const auto self = fs::read_symlink("/proc/self/exe");
  const auto app = self.parent_path().parent_path() / "orp-tamuri";
  const auto storeBench = self.parent_path() / "store_bench";
  const auto dir = fs::temp_directory_path() / ("orp-start-bench-" + std::to_string(::getpid()));
  try {
    const auto run = [&](const char* name, const bench::LargeSchoolOptions& school) {
      const Profile profile{dir / name};
      const auto textSize = prepareProfile(profile, school);
      const auto pristine = dir / (std::string(name) + ".db");
      fs::copy_file(profile.database(), pristine);
      std::printf("%s school: %d students, %d payments, %.1f MB of JSON text\n", name,
                  school.students, school.payments, static_cast<double>(textSize) / 1e6);
      std::fflush(stdout);
      return measure(profile, pristine, app, storeBench, runs);
    };
    bench::LargeSchoolOptions small = options;
    small.students = 50;
    small.payments = 300;
    small.expenses = 30;
    const auto empty = run("small", small);
    const auto large = run("large", options);

    std::printf(
        "floor: a fresh process's read + parse of the stored document = %.1f ms "
        "(median of %d)\n",
        large.floor, runs);
    std::printf(
        "start to core ready (database open, session, summary, waiting count): %6.2f x the "
        "floor (%.0f ms)\n",
        large.coreReady / large.floor, large.coreReady);
    std::printf("start to first screen painted (%s): %6.2f x the floor (%.0f ms)\n",
                large.path.c_str(), large.painted / large.floor, large.painted);
    std::printf("start to catalog loaded: %6.2f x the floor (%.0f ms)\n",
                large.catalogLoaded / large.floor, large.catalogLoaded);
    std::printf(
        "small school, for scale: core ready %.0f ms, %s painted %.0f ms (the window and "
        "the web view on their own)\n",
        empty.coreReady, empty.path.c_str(), empty.painted);
    std::printf(
        "home painted, large school against the small one: %6.2f x (goal 1.3 x; 1.5 x on a "
        "school four times larger)\n",
        large.painted / empty.painted);
    fs::remove_all(dir);
    return large.path == "/home" ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
}
