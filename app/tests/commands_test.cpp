#include "app/bridge/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/json.hpp"
#include "platform/sim.hpp"

namespace bj = boost::json;
using tovix::app::handle_command;

namespace {

struct Answer {
  int count = 0;
  tovix::Result<bj::value> last = bj::value(nullptr);
};

tovix::platform::Invocation invocation(std::string cmd, std::string args, std::shared_ptr<Answer> ans,
                                       std::string window = "main") {
  tovix::platform::Invocation inv;
  inv.window = std::move(window);
  inv.command = std::move(cmd);
  inv.args = tovix::json::parse(args).value();
  inv.reply = [ans](tovix::Result<bj::value> r) {
    ++ans->count;
    ans->last = std::move(r);
  };
  return inv;
}

// Bodies registered for one test; the table is the process's, so they are
// taken out again (an empty body is "not available") when the test ends.
struct Bodies {
  std::vector<std::string> names;
  void add(std::string name, tovix::app::CommandBody body) {
    tovix::app::register_command_body(name, std::move(body));
    names.push_back(std::move(name));
  }
  ~Bodies() {
    for (const auto& n : names) tovix::app::register_command_body(n, {});
    tovix::app::set_command_runner(nullptr);
  }
};

}  // namespace

TEST(CommandTable, FiftyFourDistinctNamesOfSixToSixteenBytes) {
  std::set<std::string_view> names;
  int tasks = 0;
  for (const auto& c : tovix::app::command_table()) {
    names.insert(c.name);
    EXPECT_GE(c.name.size(), 6u);
    EXPECT_LE(c.name.size(), 16u);
    if (c.runs == tovix::app::RunsOn::task) ++tasks;
  }
  EXPECT_EQ(names.size(), 54u);
  EXPECT_EQ(tasks, 20);
}

TEST(CommandTable, OnlyWholeCaseSensitiveNamesMatch) {
  for (const char* name : {"app_info", "window_ready", "show_main_window", "pet_prefs_set"})
    EXPECT_NE(tovix::app::match_command(name), nullptr) << name;
  EXPECT_EQ(tovix::app::match_command(std::string_view("app_info\0x", 10)), nullptr);
  for (const char* name :
       {"App_info", "app_info ", "app_inf", "notif", "show_main_windo", "", "a_very_long_unknown_name"})
    EXPECT_EQ(tovix::app::match_command(name), nullptr) << name;
}

TEST(Dispatcher, UnknownNameIsLeftToTheFramework) {
  tovix::platform::sim::SimApp app;
  auto ans = std::make_shared<Answer>();
  auto inv = invocation("notify_all", "{}", ans);
  EXPECT_FALSE(handle_command(app, inv));
  EXPECT_EQ(ans->count, 0);
}

TEST(Dispatcher, ArgumentFaultsRejectBeforeTheBodyRuns) {
  tovix::platform::sim::SimApp app;
  tovix::app::set_command_runner([](std::function<void()> job) { job(); });  // task bodies run inline here
  std::atomic<int> ran{0};
  Bodies bodies;
  for (auto name : {"notify", "set_tray_badge", "web_place", "pet_layout", "github_auth", "quit_app"})
    bodies.add(name, [&](tovix::app::CommandCall c) {
      ++ran;
      c.reply.resolve(nullptr);
    });
  struct Case {
    const char* cmd;
    const char* args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"notify", R"({"title":"t"})",
       "invalid args `body` for command `notify`: command notify missing required key body"},
      {"notify", R"({"title":"t","body":3})",
       "invalid args `body` for command `notify`: invalid type: integer `3`, expected a string"},
      {"notify", R"({"title":"t","body":"b","expires":"soon"})",
       "invalid args `expires` for command `notify`: invalid type: string \"soon\", expected f64"},
      {"notify", R"({"title":"t","body":"b","project":null,"decide":true,"expires":5})", nullptr},
      {"set_tray_badge", R"({"waiting":-1,"working":true})",
       "invalid args `waiting` for command `set_tray_badge`: invalid type: integer `-1`, expected u32"},
      {"set_tray_badge", R"({"waiting":4294967296,"working":true})",
       "invalid args `waiting` for command `set_tray_badge`: invalid type: integer `4294967296`, expected u32"},
      {"set_tray_badge", R"({"waiting":2,"working":true})", nullptr},
      {"web_place", R"({"rect":[1,2,3]})",
       "invalid args `rect` for command `web_place`: invalid type: sequence, expected {x, y, w, h} or an array of four "
       "numbers"},
      {"pet_layout", R"({"solid":[[0,0,1,1],[0,0,"x",1]]})",
       "invalid args `solid` for command `pet_layout`: invalid type: sequence, expected an array of four numbers"},
      {"pet_layout", R"({"size":[10,20],"solid":[]})", nullptr},
      {"github_auth", R"([])",
       "invalid args `url` for command `github_auth`: command github_auth missing required key url"},
      {"quit_app", R"({})", nullptr},
  };
  for (const auto& c : cases) {
    int before = ran;
    auto ans = std::make_shared<Answer>();
    auto inv = invocation(c.cmd, c.args, ans);
    EXPECT_TRUE(handle_command(app, inv)) << c.cmd;
    ASSERT_EQ(ans->count, 1) << c.cmd << " " << c.args;
    if (c.error) {
      ASSERT_FALSE(ans->last) << c.args;
      EXPECT_EQ(ans->last.error().message, c.error);
      EXPECT_EQ(ran, before) << "the body must not run";
    } else {
      EXPECT_TRUE(ans->last) << c.args << ": " << ans->last.error().message;
      EXPECT_EQ(ran, before + 1);
    }
  }
}

TEST(Dispatcher, EveryCallGetsExactlyOneAnswer) {
  tovix::platform::sim::SimApp app;
  Bodies bodies;
  bodies.add("hand_state", [](tovix::app::CommandCall c) {
    c.reply.resolve("a");
    c.reply.resolve("b");  // dropped
  });
  bodies.add("hand_device", [](tovix::app::CommandCall) {});  // forgets to answer
  for (auto [cmd, want_ok] : {std::pair{"hand_state", true}, {"hand_device", false}, {"pet_debug", false}}) {
    auto ans = std::make_shared<Answer>();
    auto inv = invocation(cmd, "{}", ans);
    ASSERT_TRUE(handle_command(app, inv));
    EXPECT_EQ(ans->count, 1) << cmd;
    EXPECT_EQ(bool(ans->last), want_ok) << cmd;
  }
  // A command whose subsystem is not built says so in Chinese.
  auto ans = std::make_shared<Answer>();
  auto inv = invocation("update_state", "{}", ans);
  handle_command(app, inv);
  EXPECT_EQ(ans->last.error().message, "这个版本还没有「update_state」功能");
}

TEST(Dispatcher, TaskCommandsRunOnTheRunnerEachWithItsOwnAnswer) {
  tovix::platform::sim::SimApp app;
  std::vector<std::function<void()>> queued;
  Bodies bodies;
  tovix::app::set_command_runner([&](std::function<void()> job) { queued.push_back(std::move(job)); });
  std::atomic<int> n{0};
  bodies.add("grab_screen", [&](tovix::app::CommandCall c) { c.reply.resolve(++n); });
  auto a = std::make_shared<Answer>(), b = std::make_shared<Answer>();
  auto ia = invocation("grab_screen", "{}", a), ib = invocation("grab_screen", "{}", b);
  EXPECT_TRUE(handle_command(app, ia));
  EXPECT_TRUE(handle_command(app, ib));
  EXPECT_EQ(a->count + b->count, 0) << "nothing runs inside the dispatcher";
  ASSERT_EQ(queued.size(), 2u);
  for (auto& j : queued) j();
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 1);
  EXPECT_NE(a->last->as_int64(), b->last->as_int64());
}
