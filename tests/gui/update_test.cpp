// Updates in the real program against devcloud's download site. A package
// made by scripts/package from a test build (a script that writes its
// version and path to a file) and signed by the build folder's throwaway
// key: the update bar says "新版本好了", "重启更新" replaces the running
// program with it from app/current, and the desktop entry runs
// app/current/tovix. A package signed by another key is refused and nothing
// is unpacked. And the desktop's idle counter grows and resets under Xvfb.
// The screen with the bar is kept as update_bar.png in the test's build folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "app/services/update_services.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "gui_probe.hpp"
#include "platform/idle.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;
namespace fs = std::filesystem;

// A data folder pointed at a signed-in devcloud that serves a package of the
// test build, signed with `secret_key`; the desktop's folders inside it.
struct Release {
  // `cloud` must stay declared before `dir`: members initialise in declaration order and the
  // folder's setup reads the cloud's address. If the cloud fails to start, the folder gets an
  // empty address.
  std::unique_ptr<DevcloudPeer> cloud = DevcloudPeer::start({"--signed-in"});
  tovix::testing::TempDir dir = data_folder_for("tovix-gui-update", cloud ? cloud->url() : "");

  // Sets up everything in the environment of this process, so a forked child and shell commands
  // inherit it. A constructor cannot use the ASSERT macros, so it returns early instead; tests
  // must check `cloud` themselves before going on.
  explicit Release(const std::string& secret_key) {
    if (!cloud) return;
    ::setenv("XDG_DATA_HOME", (dir.path / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path / "xdg-config").c_str(), 1);
    ::setenv("TOVIX_UPDATE_ENDPOINT", (cloud->url() + "/download/linux/latest.json").c_str(), 1);
    // Each run appends one line with the version and `$0`, the path it was started by. The file
    // `started` therefore tells how often the build ran and whether it ran through app/current.
    auto program =
        dir.write("test-build/tovix", "#!/bin/sh\nprintf '1.0.10 %s\\n' \"$0\" >> \"$TOVIX_DATA_DIR/started\"\n");
    fs::permissions(program, fs::perms::owner_all);
    auto made = run_shell(
        fmt::format("'{}/scripts/package' --key '{}' --url '{}/download/linux/package.zip' --out '{}' "
                    "--version 1.0.10 --build 2026112402 --notes '修好了' --binary '{}' 2>&1",
                    TOVIX_SOURCE_DIR, secret_key, cloud->url(), (dir.path / "pkg").string(), program.string()));
    EXPECT_EQ(made.status, 0) << made.out;
    // The package script leaves the manifest and the zip in `pkg`. Both go to devcloud in one JSON
    // request, which is why the zip's raw bytes are sent as base64.
    auto manifest = json::parse(dir.read("pkg/latest.json"));
    EXPECT_TRUE(manifest) << dir.read("pkg/latest.json");
    if (!manifest) return;
    cloud->post("/__dev/update", bj::object{{"manifest", *manifest},
                                            {"file", base64::encode(dir.read("pkg/tovix-1.0.10-linux-x86_64.zip"))}});
  }
  fs::path apps() const { return dir.path / "app"; }
};

// Polls for up to 60 seconds. The window is looked up inside `on_main`, and a window that does not
// exist yet or whose visibility cannot be read counts as not shown.
bool main_shown(AppHandle& app) {
  return eventually(
      [&app] {
        return on_main<bool>([&app] {
          auto w = app.get_window("main");
          return w && w->is_visible().value_or(false);
        });
      },
      60s);
}

std::string page_text(AppHandle& app) { return eval(app, "main", "document.body.innerText"); }

// The program runs in a forked child because a successful update replaces that process with the
// new build. The child reports how far it got as one letter over a pipe; the parent then judges
// the files the update left behind.
TEST(UpdateGui, TheBarInstallsTheNewBuildAndTheDesktopEntryRunsIt) {
  Release release(TOVIX_UPDATE_TEST_SECRET);
  ASSERT_TRUE(release.cloud);
  int stage[2];
  ASSERT_EQ(::pipe(stage), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stage[0]);
    int code = run_probed(
        [&](AppHandle& app) {
          // One byte per stage. The parent reads just the first, so a failing stage must tell its
          // letter and return at once.
          auto tell = [&](char c) { (void)!::write(stage[1], &c, 1); };
          if (!main_shown(app)) return tell('w');
          std::string answer = page_invoke(app, "main", "update_check");
          if (answer.find("1.0.10") == std::string::npos) {
            std::fprintf(stderr, "update_check answered %s\n", answer.c_str());
            return tell('c');
          }
          if (!eventually([&] { return page_text(app).find("新版本好了") != std::string::npos; }, 20s))
            return tell('b');
          // Kept in the test's build folder (update_bar.png) for a look at the bar.
          (void)run_shell("import -window root '" + (fs::current_path() / "update_bar.png").string() + "'");
          // Told before the click, since after the exec nothing of this lambda runs any more.
          tell('1');
          // Without a matching button `?.` clicks nothing; the child then sleeps out its 30
          // seconds and the parent finds no `started` file.
          eval(app, "main",
               "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('重启更新'))?.click(); 0");
          // The click execs the new build: this process is gone before the wait ends.
          std::this_thread::sleep_for(30s);
          tell('x');
        },
        app::default_services());
    ::_exit(code);
  }
  ::close(stage[1]);
  // The parent has closed its copy of the write end, so a child that dies early shows up as end of
  // file: poll returns, read gives 0 and `shown` is false without waiting out the two minutes.
  pollfd p{.fd = stage[0], .events = POLLIN, .revents = 0};
  char c = '0';
  bool shown = ::poll(&p, 1, 120'000) == 1 && ::read(stage[0], &c, 1) == 1;
  EXPECT_TRUE(shown && c == '1') << "stage " << c << " (w: no main window, c: no release from the check, b: no bar)";
  // An exec keeps the pid, so this is the exit code of the new build's script, which is 0 after
  // its printf.
  EXPECT_EQ(wait_for_exit(child, 60s), 0);
  ::close(stage[0]);

  auto current = release.apps() / "current" / "tovix";
  // The whole file is compared: exactly one start, and by the path through the `current` link, not
  // through the version's own folder.
  EXPECT_EQ(release.dir.read("started"), "1.0.10 " + current.string() + "\n") << "the new build did not start";
  // The link's target is relative, just the name of the version folder beside it.
  EXPECT_EQ(fs::read_symlink(release.apps() / "current"), fs::path("1.0.10"));

  auto entry = release.dir.read("xdg-data/applications/cn.tovix.windows.desktop");
  std::smatch exec;
  // The match holds iterators into `entry`, so `entry` has to be a named string that outlives
  // `exec`. The group stops before ` %u`, leaving the bare program path.
  ASSERT_TRUE(std::regex_search(entry, exec, std::regex("\nExec=([^\n]*) %u\n"))) << entry;
  EXPECT_EQ(exec[1].str(), current.string());
  auto ran = run_shell("'" + exec[1].str() + "'");
  EXPECT_EQ(ran.status, 0);
  // Running the entry's command added a second line equal to the first: the desktop entry and the
  // restart use the same path.
  EXPECT_EQ(release.dir.read("started"), fmt::format("1.0.10 {0}\n1.0.10 {0}\n", current.string()));
}

// The package is whole and its signature matches its content, but it comes from a key pair made on
// the spot. `-W` makes a key without a password, so nothing prompts.
TEST(UpdateGui, APackageOfAnotherKeyIsRefusedAndNothingUnpacked) {
  tovix::testing::TempDir keys("tovix-gui-other-key");
  auto made = run_shell(fmt::format("minisign -G -W -p '{0}/o.pub' -s '{0}/o.sec' >/dev/null", keys.path.string()));
  ASSERT_EQ(made.status, 0);
  Release release((keys.path / "o.sec").string());
  ASSERT_TRUE(release.cloud);
  int code = run_checks([&](AppHandle& app) {
    ASSERT_TRUE(main_shown(app));
    std::string answer = page_invoke(app, "main", "update_check");
    // `page_invoke` answers in JSON text, so a string result begins with a quote character.
    EXPECT_TRUE(answer.starts_with("\"error:")) << answer;
    EXPECT_NE(answer.find("不是用这个版本的公钥签的"), std::string::npos) << answer;
    auto state = page_invoke(app, "main", "update_state");
    // The state is JSON text inside a JSON string, so its inner quotes arrive escaped and the
    // search text carries the backslashes.
    EXPECT_NE(state.find("\\\"ready\\\":null"), std::string::npos) << state;
    EXPECT_EQ(page_text(app).find("新版本好了"), std::string::npos);
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(release.apps())) << "something was unpacked";
  EXPECT_FALSE(release.dir.exists("started"));
}

TEST(DesktopIdleGui, GrowsWhileNobodyTouchesAndResetsOnInput) {
  auto first = platform::desktop_idle_millis();
  ASSERT_TRUE(first) << "the screen-saver extension does not answer";
  std::this_thread::sleep_for(1500ms);
  auto later = platform::desktop_idle_millis();
  ASSERT_TRUE(later);
  // Asks for 1000 ms of growth after sleeping 1500, which leaves room for coarse timing.
  EXPECT_GE(*later, *first + 1000);
  // Two different targets: wherever the pointer stood, at least one of the moves really changes
  // its position.
  ASSERT_EQ(run_shell("xdotool mousemove 10 10 mousemove 200 200").status, 0);
  auto after_input = platform::desktop_idle_millis();
  ASSERT_TRUE(after_input);
  EXPECT_LT(*after_input, 1000u);
  // Input the program sent itself does not count as the user's.
  platform::note_synthetic_input(platform::monotonic_millis());
  EXPECT_EQ(platform::user_idle_millis(), platform::kIdleUnknown);
  // The note outlives this test within the process, so the time set above is replaced.
  platform::note_synthetic_input(0);
}

// Packs one zip, derives two bad variants from it and gives each to the switch in this same
// process, with no window or devcloud involved.
TEST(InstallByHand, TheSameZipInstallsWithoutTheProgramRunning) {
  tovix::testing::TempDir made("tovix-by-hand");
  auto program = made.write("build/tovix", "#!/bin/sh\necho 1.0.10\n");
  fs::permissions(program, fs::perms::owner_all);
  auto packed = run_shell(
      fmt::format("'{}/scripts/package' --key '{}' --url https://example.test/p.zip --out '{}' "
                  "--version 1.0.10 --build 2026112402 --binary '{}' 2>&1",
                  TOVIX_SOURCE_DIR, TOVIX_UPDATE_TEST_SECRET, (made.path / "pkg").string(), program.string()));
  ASSERT_EQ(packed.status, 0) << packed.out;
  auto zip = (made.path / "pkg" / "tovix-1.0.10-linux-x86_64.zip").string();
  std::string flipped = made.read("pkg/tovix-1.0.10-linux-x86_64.zip");
  // Flips the lowest bit of the middle byte. The length stays the same and the original signature
  // is put beside the file, so only the content disagrees with it.
  flipped[flipped.size() / 2] ^= 1;
  made.write("bad/p.zip", flipped);
  made.write("bad/p.zip.minisig", made.read("pkg/tovix-1.0.10-linux-x86_64.zip.minisig"));
  made.write("unsigned/p.zip", made.read("pkg/tovix-1.0.10-linux-x86_64.zip"));

  // Without the switch there is no exit code at all, which keeps "not asked to install" apart from
  // 0 for success and 1 for refusal.
  EXPECT_EQ(app::install_from_switch({"tovix", "--quit"}), std::nullopt);
  struct Case {
    const char* what;
    std::string file;
    int code;
  };
  const Case cases[] = {
      {"the package as made", zip, 0},
      {"a flipped byte", (made.path / "bad/p.zip").string(), 1},
      {"no signature beside it", (made.path / "unsigned/p.zip").string(), 1},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case: the first case creates `app`, which would make the later
    // checks that nothing was unpacked fail.
    tovix::testing::TempDir data("tovix-by-hand-data");
    ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (data.path / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (data.path / "xdg-config").c_str(), 1);
    EXPECT_EQ(app::install_from_switch({"tovix", "--install-from", c.file}), c.code) << c.what;
    if (c.code != 0) {
      EXPECT_FALSE(fs::exists(data.path / "app")) << c.what;
      continue;
    }
    EXPECT_EQ(fs::read_symlink(data.path / "app" / "current"), fs::path("1.0.10"));
    EXPECT_EQ(run_shell("'" + (data.path / "app/current/tovix").string() + "'").out, "1.0.10\n");
    auto entry = data.read("xdg-data/applications/cn.tovix.windows.desktop");
    EXPECT_NE(entry.find("\nExec=" + (data.path / "app/current/tovix").string() + " %u\n"), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace tovix
