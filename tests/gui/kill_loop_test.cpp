// The program's files survive a kill at any moment. N times the real program
// starts on one data folder, changes its settings (the server address,
// between two devclouds), signs in and out (session.bin) and moves its main
// window (window.json), and is killed with SIGKILL at a random moment. After
// each kill every file of the folder must read back through the program's own
// loaders as one whole state the program wrote, and temporary files of the
// whole-file writes must not pile up. `--kills N` sets the count (default 20).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state/settings.hpp"
#include "app/windows/main_window.hpp"
#include "cloud/session.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "gui_probe.hpp"
#include "platform/protect.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace gui;
namespace fs = std::filesystem;

int kills = 20;

// The main window's spots the running program moves it to, in turn.
constexpr int kSpots = 8;
platform::Point spot(int k) { return {120 + 40 * (k % kSpots), 90 + 25 * (k % kSpots)}; }
constexpr platform::Size kSize{1000, 660};  // above the smallest size the window takes

// The running program's side: it never ends by itself before the kill.
int child_main(const std::string& server_a, const std::string& server_b) {
  auto probe = [&](AppHandle& app) {
    auto main_visible = [&app] {
      return on_main<bool>([&app] {
        auto w = app.get_window("main");
        auto v = w ? w->is_visible() : Result<bool>(false);
        return v && *v;
      });
    };
    if (!eventually(main_visible, 60s)) app.exit(3);
    std::mt19937 rng(unsigned(::getpid()));
    for (int k = 0; k < 400; ++k) {
      const std::string& server = k % 2 ? server_b : server_a;
      page_invoke(app, "main", "server_set", "{url: '" + server + "'}");
      // The page signs in to that cloud with its own fetch; session.bin is written.
      eval(app, "main", R"JS(window.__signed = undefined;
        fetch("tovix://api.localhost/api/auth/login", {
          method: "POST",
          headers: { "content-type": "application/json", "x-tovix-client": "page" },
          body: JSON.stringify({ email: "test@tovix.test", password: "tovix-test" }),
        }).then((r) => { window.__signed = r.status; }, () => { window.__signed = 0; }); 0)JS");
      eventually([&] { return eval(app, "main", "window.__signed ?? null") != "null"; }, 10s);
      on_main<bool>([&app, k] {
        auto w = app.get_window("main");
        return w && w->set_size(kSize) && w->set_position(spot(k));
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 900)(rng)));
      if (k % 3 == 2) page_invoke(app, "main", "session_clear");
    }
    app.exit(0);
  };
  return run_probed(probe, app::default_services());
}

// Starts this binary as the program in a process group of its own; its pid.
pid_t start_program(const fs::path& log, const std::string& server_a, const std::string& server_b) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{self, "--kill-loop-child", server_a, server_b};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string log_path = log.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the group signal cannot reach it once the loop is gone
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // either side may get there first
  return pid;
}

// What the checks carry from one kill to the next.
struct Seen {
  std::optional<platform::Rect> own_frame;  // the one frame the program chose itself (before any move)
  int sessions = 0, placements = 0, settings_written = 0;
  std::set<std::string> temps;  // every temporary file found at a kill
};

bool frame_is_ours(const platform::Rect& f) {
  if (f.w != kSize.width || f.h != kSize.height) return false;
  for (int k = 0; k < kSpots; ++k)
    if (f.x == spot(k).x && f.y == spot(k).y) return true;
  return false;
}

// Every file of the data folder after a kill; failures name the file.
void check_folder(const fs::path& dir, const std::string& initial_settings, const std::set<std::string>& servers,
                  Seen& seen) {
  static const std::regex temp_name(R"((.+)\.\d+-\d+\.tmp)");
  std::map<std::string, int> temps;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, temp_name)) {
      ++temps[m[1].str()];
      seen.temps.insert(name);
    }
    EXPECT_FALSE(name.ends_with(".bad")) << name << ": the program found a damaged file at its start";
  }
  for (const auto& [target, count] : temps) EXPECT_LE(count, 1) << "temporary files of " << target << " pile up";

  // settings.json: the test's own first file, or one the program wrote whole.
  auto settings_text = read_file(dir / "settings.json", 1 << 20);
  ASSERT_TRUE(settings_text) << settings_text.error().message;
  if (*settings_text != initial_settings) {
    auto parsed = json::parse_strict(*settings_text);
    ASSERT_TRUE(parsed && parsed->is_object()) << "settings.json does not parse: " << *settings_text;
    auto record = app::settings_from_json(parsed->get_object());
    ASSERT_TRUE(record) << "settings.json: " << record.error().message;
    EXPECT_EQ(app::serialize_settings(*record), *settings_text) << "settings.json is not one written state";
    EXPECT_TRUE(servers.contains(record->server)) << "settings.json names " << record->server;
    ++seen.settings_written;
  }

  // window.json: one of the placements the program was moved to, or its own first one.
  if (auto text = read_file(dir / "window.json", 4096)) {
    auto placement = app::parse_placement(*text);
    ASSERT_TRUE(placement) << "window.json does not read: " << *text;
    EXPECT_EQ(app::serialize_placement(placement->frame, placement->maximized), *text);
    if (!frame_is_ours(placement->frame)) {
      if (!seen.own_frame) seen.own_frame = placement->frame;
      EXPECT_EQ(*seen.own_frame, placement->frame) << "window.json holds a frame nobody set: " << *text;
    }
    ++seen.placements;
  } else {
    EXPECT_EQ(text.error().code, "missing") << text.error().message;
  }

  // session.bin: opens with the key and holds a whole cookie list with the session.
  if (auto sealed = read_file(dir / cloud::kSessionFile, 1 << 20)) {
    auto plain = platform::unprotect_data(*sealed);
    ASSERT_TRUE(plain) << "session.bin does not open: " << plain.error().message;
    auto cookies = cloud::parse_session_plaintext(*plain);
    EXPECT_EQ(cloud::session_plaintext(cookies), *plain) << "session.bin is not one written state";
    EXPECT_TRUE(cloud::find_session_cookie(cookies)) << "session.bin holds no session: " << *plain;
    ++seen.sessions;
  } else {
    EXPECT_EQ(sealed.error().code, "missing") << sealed.error().message;
  }
}

TEST(KillLoopGui, EveryFileReadsWholeAfterAKillAtAnyMoment) {
  auto cloud_a = testing::DevcloudPeer::start();
  auto cloud_b = testing::DevcloudPeer::start();
  ASSERT_TRUE(cloud_a && cloud_b);
  auto data = data_folder_for("tovix-gui-kills", cloud_a->url());
  tovix::testing::TempDir logs("tovix-gui-kills-log");
  auto initial = read_file(data.path / "settings.json", 4096);
  ASSERT_TRUE(initial);
  std::set<std::string> servers{cloud_a->url(), cloud_b->url()};

  // The program's web processes come to this process when it is killed, not to init.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::cout << "kill loop: " << kills << " kills, seed " << seed << ", data folder " << data.path << "\n";
  Seen seen;
  for (int i = 0; i < kills; ++i) {
    auto log = logs.path / "program.log";
    pid_t pid = start_program(log, cloud_a->url(), cloud_b->url());
    ASSERT_GT(pid, 0);
    // Early kills fall into the start (settings read, first writes), later ones into the changes.
    auto wait = std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 9000)(rng));
    std::this_thread::sleep_for(wait);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended by itself before kill " << i << ":\n"
                                                   << logs.read("program.log");
    ::kill(-pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The page's web processes went with the group and are ours now: reap them.
    while (::waitpid(-pid, &status, 0) > 0 || errno == EINTR) {
    }
    std::this_thread::sleep_for(200ms);  // a moment for the bus to drop the program's name
    SCOPED_TRACE("after kill " + std::to_string(i) + " at " + std::to_string(wait.count()) + " ms");
    check_folder(data.path, *initial, servers, seen);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << "kill loop: " << kills << " kills; files read back whole: settings.json written by the program "
            << seen.settings_written << " times, window.json " << seen.placements << ", session.bin " << seen.sessions
            << "; temporary files found after a kill: " << seen.temps.size() << "\n";
  EXPECT_GT(seen.settings_written, 0);
  EXPECT_GT(seen.placements, 0);
  EXPECT_GT(seen.sessions, 0);
}

}  // namespace
}  // namespace tovix

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--kill-loop-child") return tovix::child_main(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kills" && i + 1 < argc)
      tovix::kills = std::atoi(argv[++i]);
    else if (a.starts_with("--kills="))
      tovix::kills = std::atoi(a.c_str() + 8);
  }
  return RUN_ALL_TESTS();
}
