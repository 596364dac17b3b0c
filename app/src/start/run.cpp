/*
 * Starts the program and carries it to its exit code. run_app_with deals with a clean-up switch
 * first and returns without building anything else; otherwise it fills a builder with shared
 * records, plugins and handlers, builds the context on a thread with a large stack, and runs the
 * loop. Work that needs a live application handle waits in the set-up callback, which either exits
 * for --quit or goes on to setup_app. Failures leave by two ways: die ends the process on the
 * spot, while a failed context or run returns kExitFailure.
 */
#include "app/start/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/start/hooks.hpp"
#include "app/start/quit.hpp"
#include "app/state/paths.hpp"
#include "app/state/states.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "core/version.hpp"

namespace tovix::app {

namespace {

// This is 8388608 bytes; the failure text in run_app_with repeats the size in words, so change
// both together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// _exit skips atexit handlers and static destructors, so nothing may rely on them after this call,
// and the message is flushed by hand first.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  ::_exit(kExitFailure);
}

// This is a fmt format string: info_switch_text fills {bundle}, and a literal brace added to the
// text would have to be doubled.
constexpr std::string_view kUsage = R"(Usage: tovix [--autostart] [tovix://LINK]
       tovix --quit
       tovix --uninstall-cleanup[=all]
       tovix --help | --version

The Tovix desktop companion. Started while it runs already, it hands its links
to the running program and brings the main window forward.

  tovix://login...          a sign-in handed over from the browser, or
  tovix://join...           an invitation; the main page takes it (the
                            desktop entry passes the links xdg-open opens)
  --autostart               start hidden, as the start at log-in does
  --quit                    quit the running Tovix, as its tray menu does
  --uninstall-cleanup       remove the saved mail passwords, then end
  --uninstall-cleanup=all   also sign this computer out of the cloud and delete
                            the saved session and its key
  -h, --help                print this help and end
  --version                 print the version and end

Environment:
  TOVIX_DATA_DIR            the data folder (else $XDG_DATA_HOME/{bundle},
                            $XDG_DATA_HOME defaulting to ~/.local/share)
  TOVIX_LOG                 log level: trace, debug, info (the default), warn,
                            error, critical or off; the log is written to
                            $XDG_STATE_HOME/tovix/tovix.log (~/.local/state)
  TOVIX_HAND_ASK_TIMEOUT    seconds a question to the user waits (default 300)
  TOVIX_DEVTOOLS            when set, the pages' web inspector is available
)";

}  // namespace

// The first switch found decides, so "--version --help" prints the version. An empty result means
// that neither was given and the start goes on.
std::optional<std::string> info_switch_text(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--help" || argv[i] == "-h") return fmt::format(kUsage, fmt::arg("bundle", kBundleId));
    if (argv[i] == "--version") return fmt::format("Tovix {} (build {})\n", kVersion, kBuildId);
  }
  return std::nullopt;
}

void on_terminate() {
  std::string what = current_exception_text("unknown error");
  // The log's buffer is written out first: it holds what led here.
  if (auto logger = spdlog::default_logger()) {
    logger->critical("Tovix stopped: {}", what);
    logger->flush();
  }
  die(fmt::format("Tovix stopped: {}", what));
}

// Runs fn on a new thread and waits for it, so fn may use the caller's locals by reference. False
// means that fn did not run at all.
bool run_on_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kContextStack) == 0;
  pthread_t thread;
  // The copy has one owner at a time: the new thread deletes it after the call, or this function
  // does when no thread was created.
  auto* job = new std::function<void()>(fn);
  ok = ok && pthread_create(
                 &thread, &attr,
                 [](void* p) -> void* {
                   auto* f = static_cast<std::function<void()>*>(p);
                   (*f)();
                   delete f;
                   return nullptr;
                 },
                 job) == 0;
  // A created thread no longer needs the attributes, so they can go before the join.
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete job;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

int run_app_with(const std::vector<std::string>& argv, RunParts parts) {
  if (auto sw = find_cleanup_switch(argv)) {
    run_cleanup(*sw, data_dir(), parts.cleanup);
    return 0;
  }

  auto builder = parts.make_builder();
  // First of all: a quit signal during the start waits for the loop and
  // then quits in order instead of killing the process half-made.
  builder->on_quit_signal(on_quit_signal);
  std::error_code ec;
  // The error_code form does not throw when the current folder is gone; the command line then
  // carries an empty folder.
  auto cwd = std::filesystem::current_path(ec);
  builder->set_command_line(argv, ec ? std::string() : cwd.string());
  // These records are registered before the run, so that set-up finds Pending and pet::Pet already
  // there when it asks for them.
  builder->manage(std::make_shared<web::WebState>());
  builder->manage(std::make_shared<Pending>());
  builder->manage(std::make_shared<pet::Pet>());
  builder->manage(std::make_shared<update::Updates>());
  builder->add_plugin({.name = "single-instance", .on_second_start = single_instance_callback});
  builder->add_plugin({.name = "deep-link"});
  builder->add_plugin({.name = "notification"});
  builder->add_plugin({.name = "updater"});
  builder->add_plugin({.name = "autostart", .args = {"--autostart"}});
  builder->register_async_scheme("tovix", serve_app_scheme);
  builder->set_setup([argv, services = std::move(parts.services)](platform::AppHandle& app) -> Status {
    // Asked to quit with no Tovix running: nothing to start.
    if (has_quit_switch(argv)) {
      spdlog::info("--quit: Tovix was not running");
      app.exit(0);
      return {};
    }
    return setup_app(app, argv, services);
  });
  builder->on_window_event(on_window_event);
  builder->on_menu_event(on_pet_menu_item);
  builder->set_command_handler(dispatch_command);

  // The result starts as an error to have a value to overwrite; the thread assigns it by
  // reference, and it is read only after the join.
  Result<platform::AppContext> context = fail("context", "not built");
  if (!run_on_big_stack([&] { context = parts.build_context(); })) die("unable to create thread with 8MiB stack");
  if (!context) {
    std::fprintf(stderr, "failed to build the application context: %s\n", context.error().message.c_str());
    return kExitFailure;
  }

  if (auto ran = builder->run(std::move(*context)); !ran) {
    std::fprintf(stderr, "Tovix 没起来: %s\n", ran.error().message.c_str());
    return kExitFailure;
  }
  spdlog::info("Tovix has quit");
  // Flushed here so that the last lines reach the log before the process ends.
  spdlog::default_logger()->flush();
  return 0;
}

}  // namespace tovix::app
