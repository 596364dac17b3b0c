// Space files inside the real program: the main page asks for file_save and
// the GTK save dialog, answered by xdotool as a user would, gets a path; the
// file lands there with its internet mark. file_open of a .txt reaches the
// handler xdg-mime made the default for text/plain; folder_pick answered in
// the folder dialog gives the folder and its Git configuration. A crash
// report: SIGSEGV from outside leaves crash.json, which the next start posts
// to the cloud and deletes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"
#include "window_keys.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;
namespace fs = std::filesystem;

std::string origin_of(const fs::path& p) {
  char buf[512];
  auto n = ::getxattr(p.c_str(), "user.xdg.origin.url", buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, std::size_t(n));
}

TEST(SpaceFilesGui, SaveThroughTheDialogAndOpenWithTheDefaultHandler) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  tovix::testing::TempDir home("tovix-gui-space-home");
  const auto data_home = home.path / "data";
  const auto config_home = home.path / "config";
  fs::create_directories(data_home / "applications");
  fs::create_directories(config_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  // The handler writes the path it was given.
  const auto opened = home.path / "opened.txt";
  (void)atomic_write(data_home / "applications" / "tovix-test-open.desktop",
                     "[Desktop Entry]\nType=Application\nName=Tovix test handler\nMimeType=text/plain;\n"
                     "Exec=sh -c 'printf %s \"$1\" > " +
                         opened.string() + "' sh %f\n");
  // The choosers start in the working folder, not in Recent (where a typed location is not taken).
  fs::create_directories(config_home / "glib-2.0" / "settings");
  (void)atomic_write(config_home / "glib-2.0" / "settings" / "keyfile",
                     "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ASSERT_EQ(run_shell("xdg-mime default tovix-test-open.desktop text/plain").status, 0);

  auto dir = data_folder_for("tovix-gui-space", cloud->url());
  // A linked device, and the code folders under the test's own root.
  const auto root = home.path / "code";
  const auto project = root / "项目一";
  fs::create_directories(project / ".git");
  const std::string git_config = "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = git@example.com:a/b.git\n";
  (void)atomic_write(project / ".git" / "config", git_config);
  (void)atomic_write(
      dir.path / "settings.json",
      bj::serialize(bj::object{{"server", cloud->url()}, {"device", "dev-gui"}, {"handRoot", root.string()}}));
  cloud->post("/__dev/space/file", bj::object{{"path", "报告/周报.txt"}, {"bytes", 5000}});
  cloud->post("/__dev/space/file", bj::object{{"path", "笔记.txt"}, {"bytes", 300}});
  const auto saved = home.path / "saved-report.txt";

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);

    // file_save: the dialog suggests the safe name; the user types another path and presses Return.
    auto before = visible_windows();
    auto p = std::make_shared<std::promise<std::string>>();
    auto answer = p->get_future();
    std::thread asker([&, p] { p->set_value(page_invoke(app, "main", "file_save", R"({"path":"报告/周报.txt"})")); });
    // page_invoke gives up after 10 s; the dialog is answered well inside that.
    EXPECT_TRUE(answer_new_window(before, {"key:ctrl+a", "type:" + saved.string(), "key:Return"}));
    asker.join();
    auto reply = answer.get();
    EXPECT_EQ(reply, bj::serialize(bj::value(bj::serialize(bj::value(saved.string()))))) << reply;
    std::error_code ec;
    EXPECT_EQ(fs::file_size(saved, ec), 5000u) << ec.message();
    EXPECT_FALSE(fs::exists(saved.string() + ".part"));
    EXPECT_EQ(origin_of(saved), cloud->url());

    // file_open: fetched into the private temporary folder and handed to the default handler.
    EXPECT_EQ(page_invoke(app, "main", "file_open", R"({"path":"笔记.txt"})"), "\"null\"");
    std::string got;
    EXPECT_TRUE(eventually([&] {
      auto t = read_file(opened, 4096);
      return t && !(got = *t).empty();
    })) << "the handler was not started";
    EXPECT_TRUE(got.ends_with("/笔记.txt")) << got;
    EXPECT_NE(got.find(fmt::format("Tovix-{}", ::getuid())), std::string::npos) << got;
    EXPECT_EQ(fs::file_size(got, ec), 300u) << ec.message();

    // folder_pick: the location typed into the folder dialog, then Return.
    before = visible_windows();
    auto q = std::make_shared<std::promise<std::string>>();
    auto picked = q->get_future();
    std::thread picker([&, q] { q->set_value(page_invoke(app, "main", "folder_pick")); });
    EXPECT_TRUE(answer_new_window(before, {"key:ctrl+l", "type:" + project.string(), "key:Delete", "key:Return"}));
    picker.join();
    auto text = picked.get();
    auto outer = json::parse(text);
    ASSERT_TRUE(outer && outer->is_string()) << text;
    auto pick = json::parse(std::string(outer->as_string()));
    ASSERT_TRUE(pick && pick->is_object()) << text;
    EXPECT_EQ(pick->at("path"), bj::value(project.string())) << text;
    EXPECT_EQ(pick->at("config"), bj::value(git_config)) << text;
    EXPECT_EQ(pick->at("device"), "dev-gui") << text;
  };
  EXPECT_EQ(run_checks(checks), 0);
}

// Runs the real program in a child process with `probe`; once the probe has
// written '1' to the pipe the child is left running. The child's id, or -1
// when it did not report within 90 s.
pid_t start_child(const std::function<void(AppHandle&, int)>& probe) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::_exit(run_probed([&](AppHandle& app) { probe(app, ready[1]); }, app::default_services()));
  }
  ::close(ready[1]);
  pollfd p{.fd = ready[0], .events = POLLIN, .revents = 0};
  char c = '0';
  bool ok = child > 0 && ::poll(&p, 1, 90'000) == 1 && ::read(ready[0], &c, 1) == 1 && c == '1';
  ::close(ready[0]);
  if (!ok && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return ok ? child : -1;
}

bool main_page_up(AppHandle& app) {
  return eventually(
      [&] { return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true"; });
}

TEST(CrashReportGui, SigsegvLeavesAReportTheNextStartPostsAndDeletes) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-crash", cloud->url());
  const auto report = dir.path / "crash.json";

  pid_t first = start_child([](AppHandle& app, int ready) {
    char c = main_page_up(app) ? '1' : '0';
    (void)!::write(ready, &c, 1);
  });
  ASSERT_GT(first, 0) << "the main page did not come up";
  ASSERT_EQ(std::system(("kill -SEGV " + std::to_string(first)).c_str()), 0);
  EXPECT_EQ(wait_for_exit(first, 30s), 1000 + SIGSEGV);
  auto written = read_file(report, 1 << 20);
  ASSERT_TRUE(written) << "no crash.json after SIGSEGV";
  auto parsed = json::parse(*written);
  ASSERT_TRUE(parsed && parsed->is_object()) << *written;
  EXPECT_EQ(parsed->at("kind"), "panic") << *written;
  EXPECT_NE(written->find("signal 11"), std::string::npos) << *written;
  EXPECT_TRUE(cloud->requests("/api/crash").empty());

  // The next start posts it and deletes it.
  pid_t second = start_child([&](AppHandle& app, int ready) {
    bool gone = main_page_up(app) && eventually([&] { return !std::filesystem::exists(report); });
    char c = gone ? '1' : '0';
    (void)!::write(ready, &c, 1);
    app.exit(0);
  });
  EXPECT_GT(second, 0) << "crash.json was not deleted at the next start";
  if (second > 0) {
    EXPECT_EQ(wait_for_exit(second, 30s), 0);
  }
  auto posts = cloud->requests("/api/crash");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("method"), "POST");
  auto body = json::parse(std::string(posts[0].at("body").as_string()));
  ASSERT_TRUE(body && body->is_object());
  EXPECT_EQ(*body, *parsed) << "the report went up as it was written";
}

}  // namespace
}  // namespace tovix
