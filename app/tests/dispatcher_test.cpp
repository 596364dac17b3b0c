// Every command through the real dispatcher on a started
// shell: each argument missing, null, of the wrong kind or out of range is
// refused before the body runs, and every name gets exactly one answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "app/bridge/commands.hpp"
#include "core/json.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;
using K = ArgKind;

struct AllCommands : testing::ShellFixture {
  void SetUp() override { ASSERT_TRUE(start()); }
  ~AllCommands() override {
    // talk_hold_set's hook runs on a thread of its own: let it finish first.
    for (int i = 0; i < 500 && std::ranges::count(logged(), std::string("talk hook")) < talk_calls; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int talk_calls = 0;
};

bj::value valid(K kind) {
  switch (kind) {
    case K::text: return "x";
    case K::opt_text: return "x";
    case K::flag: return true;
    case K::opt_flag: return false;
    case K::number: return 1.5;
    case K::opt_number: return 2;
    case K::count: return 3;
    case K::rect:
    case K::opt_rect: return bj::array{0, 0, 10, 10};
    case K::panel_rect: return bj::object{{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}};
    case K::opt_size: return bj::array{10, 20};
    case K::rect_list: return bj::array{bj::array{0, 0, 1, 1}};
    case K::object: return bj::object{};
    case K::channel: return bj::object{{"__tovixChannel", 1}};
  }
  return nullptr;
}

bool required(K kind) {
  return kind != K::opt_text && kind != K::opt_flag && kind != K::opt_number && kind != K::opt_rect &&
         kind != K::opt_size;
}

// Values of the wrong kind, or out of the kind's range.
std::vector<bj::value> wrong(K kind) {
  switch (kind) {
    case K::text:
    case K::opt_text: return {5, true, bj::array{"x"}};
    case K::flag:
    case K::opt_flag: return {"true", 1};
    case K::number:
    case K::opt_number: return {"1", bj::array{1}};
    case K::count: return {-1, 1.5, std::uint64_t(4294967296), "3"};
    case K::rect:
    case K::opt_rect: return {bj::array{1, 2, 3}, bj::array{1, 2, 3, "4"}, bj::array{1, 2, 3, 4, 5}, "r"};
    case K::panel_rect:
      return {bj::array{1, 2, 3}, bj::object{{"x", 1}, {"y", 2}, {"w", 3}},
              bj::object{{"x", 1}, {"y", 2}, {"w", 3}, {"h", "4"}}, "r"};
    case K::opt_size: return {bj::array{1, 2, 3}, bj::array{1, "2"}};
    case K::rect_list: return {bj::array{bj::array{1, 2, 3}}, bj::object{}};
    case K::object: return {bj::array{}, "{}"};
    case K::channel: return {true, bj::array{}};
  }
  return {};
}

bj::object valid_args(const CommandSpec& spec) {
  bj::object o;
  for (const auto& a : spec.args) o[a.key] = valid(a.kind);
  return o;
}

TEST_F(AllCommands, EveryArgumentFaultIsRefusedBeforeTheBody) {
  int cases = 0;
  for (const auto& spec : command_table()) {
    for (const auto& a : spec.args) {
      std::vector<std::pair<std::string, bj::object>> faults;
      if (required(a.kind)) {
        auto missing = valid_args(spec);
        missing.erase(a.key);
        faults.emplace_back("missing", missing);
        auto null = valid_args(spec);
        null[a.key] = nullptr;
        faults.emplace_back("null", null);
      }
      for (auto& w : wrong(a.kind)) {
        auto o = valid_args(spec);
        o[a.key] = w;
        faults.emplace_back(json::write(w), o);
      }
      for (const auto& [what, args] : faults) {
        ++cases;
        auto r = app.invoke("main", std::string(spec.name), args);
        ASSERT_FALSE(r) << spec.name << " " << a.key << " " << what;
        std::string want = fmt::format("invalid args `{}` for command `{}`: ", a.key, spec.name);
        EXPECT_TRUE(r.error().message.starts_with(want)) << r.error().message;
      }
    }
  }
  EXPECT_GT(cases, 100);
  EXPECT_TRUE(app.opened.empty()) << "no body ran";
  EXPECT_TRUE(app.revealed.empty());
  EXPECT_FALSE(app.window("main")->visible);
}

TEST_F(AllCommands, EveryNameIsAnsweredOnceWithItsResultOrNotAvailable) {
  const std::set<std::string_view> built = {
      "app_info",      "server_get",   "server_set",   "session_clear",  "open_external",  "show_main_window",
      "window_ready",  "link_take",    "pet_prefs",    "pet_showing",    "text_scale",     "file_reveal",
      "talk_hold_set", "stream_open",  "stream_close", "hand_state",     "hand_device",    "notify",
      "notify_clear",  "file_save",    "file_open",    "folder_pick",    "web_open",       "web_nav",
      "web_show",      "web_place",    "web_close",    "set_tray_badge", "set_quit_guard", "quit_app",
      "apple_login",   "apple_link",   "github_login", "github_link",    "github_auth",    "mail_command",
      "local_chats",   "update_state", "mail_auth",    "update_check",   "update_install", "grab_screen"};
  for (const auto& spec : command_table()) {
    if (spec.name == "talk_hold_set") ++talk_calls;
    // A sign-in window would wait for its user: here its build fails, which answers at once.
    if (spec.name == "apple_login" || spec.name == "github_login") app.build_fails = Error{"window", "no window here"};
    auto r = app.invoke("main", std::string(spec.name), valid_args(spec));
    app.build_fails.reset();
    ASSERT_TRUE(r || r.error().message != "no reply") << spec.name << " got no answer";
    if (built.contains(spec.name)) {
      EXPECT_TRUE(r || !r.error().message.starts_with("这个版本还没有")) << spec.name;
    } else {
      ASSERT_FALSE(r) << spec.name;
      EXPECT_EQ(r.error().message, fmt::format("这个版本还没有「{}」功能", spec.name));
    }
  }
  // The stream that stream_open started (the session's first) stops before the sim goes away.
  EXPECT_EQ(app.invoke("main", "stream_close", bj::object{{"id", 1}}), bj::value(nullptr));
}

}  // namespace
}  // namespace tovix::app
