/*
 * Checks the choices made at start-up: the clean-up switch, the normal start, and the help and
 * version answers. Recorder supplies clean-up services and a builder that write to one log, and
 * FakeSession adds its calls to the same log, so comparing the log as a whole proves both what ran
 * and in which order. The Binary tests run the built program through the shell instead and judge
 * its exit status and output. Tests that set TOVIX_DATA_DIR in this process unset it afterwards,
 * since it would otherwise carry over into later tests.
 */
#include "app/start/run.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "app/state/app_state.hpp"
#include "app/state/settings.hpp"
#include "core/version.hpp"
#include "platform/sim.hpp"
#include "test_support/command_output.hpp"
#include "test_support/temp_dir.hpp"

using tovix::testing::TempDir;

namespace {

// Stands for the session that the clean-up loads; a token of nullopt plays the user who is not
// signed in.
struct FakeSession final : tovix::app::CleanupSession {
  // Not owned: it points at Recorder::log, so the recorder has to outlive the session.
  std::vector<std::string>* log;
  std::optional<std::string> token;
  explicit FakeSession(std::vector<std::string>* l, std::optional<std::string> t) : log(l), token(std::move(t)) {}
  std::optional<std::string> current_session_token() override { return token; }
  tovix::Status logout_request(std::chrono::milliseconds limit) override {
    // The time limit goes into the log, so the expected "logout 5000" also pins the five seconds
    // granted to the request.
    log->push_back("logout " + std::to_string(limit.count()));
    return tovix::fail("network", "unreachable");  // ignored by the clean-up
  }
  void clear_session() override { log->push_back("clear"); }
};

// The services capture `this`, so a recorder must stay where it is until the run that uses them
// has ended.
struct Recorder {
  std::vector<std::string> log;
  std::optional<std::string> token = "tok";

  tovix::app::CleanupServices services() {
    tovix::app::CleanupServices s;
    s.clear_mail_credentials = [this]() -> tovix::Status {
      log.push_back("credentials");
      // Fails on purpose: the steps after it must still run and the exit code must stay 0.
      return tovix::fail("x", "ignored");
    };
    s.load_session = [this](std::shared_ptr<tovix::app::SettingsStore> store)
        -> tovix::Result<std::unique_ptr<tovix::app::CleanupSession>> {
      log.push_back("session from " + store->dir().filename().string());
      // The token is read when the session is loaded, not when services() is called, so a test can
      // set it at any time before the run.
      return std::make_unique<FakeSession>(&log, token);
    };
    s.forget_session_key = [this]() -> tovix::Status {
      log.push_back("forget key");
      return {};
    };
    return s;
  }
};

// Runs the program with recorded services and a simulated backend. A clean-up run makes no
// builder, so "builder" is then missing from the log and `*sim_out` keeps its old value.
int run_with(const std::vector<std::string>& argv, Recorder& rec,
             std::shared_ptr<tovix::platform::sim::SimApp>* sim_out = nullptr) {
  tovix::app::RunParts parts;
  parts.cleanup = rec.services();
  parts.make_builder = [&]() -> std::shared_ptr<tovix::platform::AppBuilder> {
    auto sim = std::make_shared<tovix::platform::sim::SimApp>();
    if (sim_out) *sim_out = sim;
    rec.log.push_back("builder");
    return sim;
  };
  parts.build_context = [] { return tovix::Result<tovix::platform::AppContext>(tovix::platform::AppContext{}); };
  return tovix::app::run_app_with(argv, std::move(parts));
}

}  // namespace

TEST(CleanupSwitch, PrefixSelectsAndSuffixSaysAll) {
  // The start of an argument selects the switch and its end decides `all`.
  // "--uninstall-cleanupXYZ=all" has the right start and ends in "=all", so it gives true;
  // "--uninstall-cleanup=allx" has the start but not the end, so it gives false.
  struct Case {
    std::vector<std::string> argv;
    std::optional<bool> all;  // nullopt: normal start
  } cases[] = {
      {{"tovix"}, std::nullopt},
      {{"tovix", "--uninstall-cleanup"}, false},
      {{"tovix", "--uninstall-cleanup=all"}, true},
      {{"tovix", "--uninstall-cleanupXYZ=all"}, true},
      {{"tovix", "--uninstall-cleanup=allx"}, false},
      {{"tovix", "--uninstall-cleanu"}, std::nullopt},
      {{"tovix", "x--uninstall-cleanup"}, std::nullopt},
      {{"tovix", "--autostart", "--uninstall-cleanup", "--uninstall-cleanup=all"}, false},  // the first one decides
      {{"--uninstall-cleanup=all"}, true},  // the program path is an argument too
  };
  for (const auto& c : cases) {
    auto sw = tovix::app::find_cleanup_switch(c.argv);
    // An assertion, because the loop body dereferences `c.all` once a switch was found.
    ASSERT_EQ(sw.has_value(), c.all.has_value()) << c.argv.back();
    if (sw) {
      EXPECT_EQ(sw->all, *c.all) << c.argv.back();
    }
  }
}

TEST(UninstallCleanup, EachRoadDoesExactlyItsSteps) {
  TempDir d;
  struct Case {
    const char* name;
    const char* arg;
    const char* data_dir;  // nullptr: unset; "missing": a folder that does not exist
    bool token;
    std::vector<std::string> want;
  };
  // The recorder logs only the last part of the store's folder, so the expected entries are built
  // from the same part.
  const std::string dir_name = d.path.filename().string();
  const Case cases[] = {
      {"credentials only", "--uninstall-cleanup", "", true, {"credentials"}},
      {"all, signed in",
       "--uninstall-cleanup=all",
       "",
       true,
       {"credentials", "session from " + dir_name, "logout 5000", "clear", "forget key"}},
      {"all, no token: nothing sent, session.bin untouched",
       "--uninstall-cleanup=all",
       "",
       false,
       {"credentials", "session from " + dir_name, "forget key"}},
      {"all, no data folder", "--uninstall-cleanup=all", "missing", true, {"credentials"}},
  };
  for (const auto& c : cases) {
    // A new recorder for each case keeps the steps of one run out of the next comparison.
    Recorder rec;
    rec.token = c.token ? std::optional<std::string>("tok") : std::nullopt;
    // "nope" is never created, which makes it the folder that does not exist; an empty data_dir
    // stands for the temporary folder itself.
    std::string dir = std::string(c.data_dir) == "missing" ? (d.path / "nope").string() : d.path.string();
    setenv("TOVIX_DATA_DIR", dir.c_str(), 1);
    EXPECT_EQ(run_with({"tovix", c.arg}, rec), 0) << c.name;
    EXPECT_EQ(rec.log, c.want) << c.name;
  }
  unsetenv("TOVIX_DATA_DIR");
  // The cases share this folder, so one look at the end covers them all.
  EXPECT_FALSE(d.exists("settings.json")) << "the clean-up writes no settings";
}

TEST(NormalStart, RegistersEverythingInOrderThenRunsSetup) {
  TempDir d;
  setenv("TOVIX_DATA_DIR", d.path.c_str(), 1);
  Recorder rec;
  std::shared_ptr<tovix::platform::sim::SimApp> sim;
  EXPECT_EQ(run_with({"tovix", "--autostart"}, rec, &sim), 0);
  unsetenv("TOVIX_DATA_DIR");
  ASSERT_NE(sim, nullptr);
  std::vector<std::string> calls;
  // State entries carry more text after "state:"; cutting it off compares their number and place
  // but not what was stored.
  for (auto& c : sim->calls) calls.push_back(c.rfind("state:", 0) == 0 ? "state" : c);
  std::vector<std::string> want = {"state",
                                   "state",
                                   "state",
                                   "state",
                                   "plugin:single-instance",
                                   "plugin:deep-link",
                                   "plugin:notification",
                                   "plugin:updater",
                                   "plugin:autostart",
                                   "scheme:tovix",
                                   "setup",
                                   "window-event",
                                   "menu-event",
                                   "command-handler",
                                   "run"};
  EXPECT_EQ(calls, want);
  // The list above fixes the order of registration, so back() is the autostart plugin and front()
  // is single-instance.
  EXPECT_EQ(sim->plugins.back().args, std::vector<std::string>{"--autostart"});
  EXPECT_TRUE(sim->plugins.front().on_second_start);
  EXPECT_EQ(rec.log, std::vector<std::string>{"builder"}) << "the normal road touches no clean-up service";
  auto state = sim->states().get<tovix::app::App>();
  ASSERT_NE(state, nullptr) << "the set-up step made the application state";
  EXPECT_NE(state->settings, nullptr);
  EXPECT_NE(state->session, nullptr);
}

TEST(NormalStart, ContextFailureExits101) {
  Recorder rec;
  // Built by hand because run_with() supplies a context that succeeds.
  tovix::app::RunParts parts;
  parts.cleanup = rec.services();
  parts.make_builder = [] { return std::make_shared<tovix::platform::sim::SimApp>(); };
  parts.build_context = [] { return tovix::Result<tovix::platform::AppContext>(tovix::fail("ctx", "broken")); };
  EXPECT_EQ(tovix::app::run_app_with({"tovix"}, std::move(parts)), tovix::app::kExitFailure);
}

TEST(NormalStart, ContextIsBuiltOnAnEightMegabyteStack) {
  // Filled in by the callable from inside the thread that runs it. Reading it afterwards relies on
  // run_on_big_stack() returning only once the callable is done.
  std::size_t seen = 0;
  ASSERT_TRUE(tovix::app::run_on_big_stack([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_GE(seen, std::size_t(8 * 1024 * 1024));
}

// The real binary: exit codes as the uninstaller and a user see them.
TEST(Binary, ExitCodes) {
  TempDir d;
  // The third case removes the variables that name a home or data folder; the clean-up must still
  // end with 0.
  struct Case {
    std::string env_and_args;
    int code;
  } cases[] = {
      {"TOVIX_DATA_DIR=" + (d.path / "missing").string() + " " TOVIX_BINARY " --uninstall-cleanup=all", 0},
      {"TOVIX_DATA_DIR=" + d.path.string() + " " TOVIX_BINARY " --uninstall-cleanup", 0},
      {"env -u HOME -u XDG_DATA_HOME -u TOVIX_DATA_DIR " TOVIX_BINARY " --uninstall-cleanup=all", 0},
  };
  for (const auto& c : cases) {
    int status = std::system((c.env_and_args + " >/dev/null 2>&1").c_str());
    // std::system() returns a wait status, not an exit code. WEXITSTATUS means something only
    // after a normal exit, so a crash has to be caught here first.
    ASSERT_TRUE(WIFEXITED(status)) << c.env_and_args;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.env_and_args;
  }
}

TEST(InfoSwitch, HelpAndVersionAfterTheProgramPathTheFirstDeciding) {
  const std::string version = fmt::format("Tovix {} (build {})\n", tovix::kVersion, tovix::kBuildId);
  // A marker and not the real text: cases that carry it are checked only for how the answer
  // begins.
  const std::string usage = "usage";
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> answer;  // "usage", the version line, or nullopt: the program runs
  } cases[] = {
      {{"tovix"}, std::nullopt},
      {{"tovix", "--help"}, usage},
      {{"tovix", "-h"}, usage},
      {{"tovix", "--version"}, version},
      {{"tovix", "--autostart", "--version", "--help"}, version},
      {{"tovix", "-h", "--version"}, usage},
      {{"tovix", "--uninstall-cleanup=all", "--help"}, usage},  // asking what it does does not do it
      {{"tovix", "tovix://login?code=--help"}, std::nullopt},
      {{"tovix", "--helpme"}, std::nullopt},
      {{"tovix", "--version=2"}, std::nullopt},
      {{"tovix", "-H"}, std::nullopt},
      {{"--help"}, std::nullopt},  // the program path is no switch
  };
  for (const auto& c : cases) {
    auto text = tovix::app::info_switch_text(c.argv);
    ASSERT_EQ(text.has_value(), c.answer.has_value()) << c.argv.back();
    if (!text) continue;
    if (*c.answer == usage) {
      EXPECT_TRUE(text->starts_with("Usage: tovix ")) << *text;
    } else {
      EXPECT_EQ(*text, *c.answer);
    }
  }
  // The usage names every argument the program reads and where its data is.
  auto text = *tovix::app::info_switch_text({"tovix", "--help"});
  // The space after the first "--uninstall-cleanup" matters: without it the "=all" form would
  // satisfy the search even if the plain form were not described.
  for (const char* word :
       {"tovix://login", "tovix://join", "--autostart", "--uninstall-cleanup ", "--uninstall-cleanup=all", "--help",
        "--version", "TOVIX_DATA_DIR", "$XDG_DATA_HOME/cn.tovix.windows", "TOVIX_LOG"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

// The real binary without a display or a session bus, with a home of its own:
// --help and --version answer on stdout and leave no trace; anything else
// still tries to open the display.
TEST(Binary, HelpAndVersionNeedNoDisplay) {
  TempDir d;
  // Every folder named here lies under `d`, so whatever the program creates in one of them makes
  // the emptiness check below fail.
  const std::string env = fmt::format(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS ASAN_OPTIONS=detect_leaks=0 HOME={0} "
      "XDG_STATE_HOME={0}/state XDG_DATA_HOME={0}/data XDG_CACHE_HOME={0}/cache TOVIX_DATA_DIR={0}/tovix {1}",
      d.path.string(), TOVIX_BINARY);
  const std::string usage = *tovix::app::info_switch_text({"tovix", "--help"});
  struct Case {
    std::string args;
    std::string out;  // stdout and stderr together
  } cases[] = {
      {"--help", usage},
      {"--version", *tovix::app::info_switch_text({"tovix", "--version"})},
      {"-h --bogus", usage},
  };
  for (const auto& c : cases) {
    auto run = tovix::testing::run_shell(env + " " + c.args + " 2>&1");
    EXPECT_EQ(run.status, 0) << c.args;
    // Stderr is merged into the output, so an exact match also rules out warnings.
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_TRUE(std::filesystem::is_empty(d.path)) << c.args << ": the answer started something";
  }
  // Writes to /dev/full fail for lack of space, so a program that ignored the result of its output
  // would wrongly end with 0.
  EXPECT_EQ(tovix::testing::run_shell(env + " --version >/dev/full").status, 1) << "an answer that was not written";
  // An unknown switch is not answered but starts the program normally, which then fails for want
  // of a display.
  auto other = tovix::testing::run_shell(env + " --bogus 2>&1");
  EXPECT_EQ(other.status, tovix::app::kExitFailure);
  EXPECT_NE(other.out.find("cannot open the display"), std::string::npos) << other.out;
}
