// The job loop: the order of its checks, the dispatch, screen_look's memory,
// the series of steps, the doctor and the tool definitions.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <future>
#include <thread>

#include "screen/screen.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using testing::node;
using testing::SimScreen;

// A desktop with one editor window and its tree.
struct Desk : SimScreen {
  // Children are zero-based indices into the node list, while replies number elements from 1. The
  // 保存 button, nodes[1], is therefore shown as [2] and the document, nodes[2], as [3].
  Desk() {
    add_window(42, 9, "gedit", "文本编辑器", "笔记.txt").foreground = true;
    desktop->trees[42] = {{node("Window", "笔记.txt", {1, 2}), node("Button", "保存"), node("Document", "正文")}};
  }
};

// Several rows have more than one trouble, and the reply shows which check ran first. Without a
// monitor and locked, screen_look names the monitor; locked with a start error, it names the lock.
// The start error comes after both, and the screenshot is taken in spite of it.
TEST(ScreenJobs, ChecksComeInOrder) {
  struct Case {
    const char* tool;
    int monitors;
    bool locked;
    const char* start_error;
    bool ok;
    const char* starts;
  };
  const Case cases[] = {
      {"screen_doctor", 0, true, "", true, "屏幕驱动：AT-SPI2（系统辅助功能）能用"},
      {"screen_look", 0, true, "", false, "[没有显示器] 这台电脑现在没接显示器"},
      {"screen_look", 1, true, "boom", false, "[屏幕锁着] 这台电脑锁屏了，屏幕工具看不到也动不了——请用户解锁后再试"},
      {"screen_look", 1, false, "no bus", false, "这台电脑上读不了界面（AT-SPI2 起不来：no bus）"},
      {"screen_apps", 1, false, "no bus", false, "这台电脑上读不了界面（AT-SPI2 起不来：no bus）"},
      // A picture needs no accessibility layer.
      {"screen_shot", 1, false, "no bus", true, "截好了：「文本编辑器」的窗口（800×600）"},
      {"screen_drag", 1, false, "", false, "这台电脑上没有 screen_drag"},
      {"screen_apps", 1, false, "", true, "文本编辑器 (pid 9)（前台）\n  · 窗口 #42「笔记.txt」"},
      {"screen_windows", 1, false, "", true, "「文本编辑器」的窗口（1 个）"},
      {"screen_type", 1, false, "", false, "要填什么字？"},
      {"screen_key", 1, false, "", false, "认不出这个键："},
  };
  for (const auto& c : cases) {
    Desk d;
    d.desktop->monitors = c.monitors;
    d.desktop->locked = c.locked;
    d.state.start_error = c.start_error;
    int before = d.desktop->calls;
    // The arguments are the same for each row, so screen_type arrives without text and screen_key
    // without a key. Both pass the shared checks and stop at their own argument errors.
    auto r = d.run(c.tool, R"({"app":"gedit"})");
    EXPECT_EQ(r.ok, c.ok) << c.tool;
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.tool << " → " << r.text;
    EXPECT_EQ(bool(r.image), c.ok && std::string_view(c.tool) == "screen_shot") << c.tool;
    // The locked screen_look rows must end after one counted desktop call. The doctor is left out,
    // since its report needs more than that.
    if (c.locked && std::string_view(c.tool) != "screen_doctor") {
      EXPECT_EQ(d.desktop->calls - before, 1) << c.tool;  // the monitor count only
    }
  }
}

TEST(ScreenJobs, WindowsOfOneApp) {
  Desk d;
  EXPECT_EQ(d.run("screen_windows", R"({"app":"gedit"})").text,
            "「文本编辑器」的窗口（1 个）\n· #42「笔记.txt」 800×600 @ (10, 20) 主窗口");
  auto missing = d.run("screen_windows", R"({"app":"微信"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "这台电脑上没找到「微信」的窗口，先 screen_apps 看看有哪些");
}

// A look is compared with the snapshot stored for the same conversation. If nothing differs, the
// reply is one line and the old snapshot stays, so element numbers given out earlier keep their
// meaning. A query gets its listing even on an unchanged window, and its snapshot is stored.
TEST(ScreenJobs, LookRemembersAndSaysWhenNothingChanged) {
  Desk d;
  auto first = d.run("screen_look", R"({"app":"gedit"})");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text,
            "文本编辑器 · gedit · 窗口 #42「笔记.txt」 · 快照 1000 · 3 个元素（显示 3）\n"
            "[1] 窗口「笔记.txt」\n  [2] 按钮「保存」\n  [3] 文本区「正文」");
  auto again = d.run("screen_look", R"({"app":"gedit"})");
  EXPECT_EQ(again.text, "文本编辑器 · 窗口 #42：界面和上次一样，编号照旧能用");
  // Memory still holds 1000 after the second look. The next stored id is 1002, which fits the
  // unchanged look using up 1001 without storing it.
  EXPECT_EQ(d.state.memory.find("run-1")->id, "1000");
  auto queried = d.run("screen_look", R"({"app":"gedit","query":"保存"})");
  EXPECT_NE(queried.text.find("[2] 按钮「保存」"), std::string::npos) << queried.text;
  EXPECT_EQ(d.state.memory.find("run-1")->id, "1002");
  // An empty query and a max of 0 count as not given; otherwise this look would list elements
  // instead of giving the short reply.
  auto capped = d.run("screen_look", R"({"app":"gedit","query":"","max":0})");
  EXPECT_EQ(capped.text, "文本编辑器 · 窗口 #42：界面和上次一样，编号照旧能用");
  d.desktop->trees[42].nodes[1].facts.name = "另存为";
  auto changed = d.run("screen_look", R"({"app":"gedit","max":"1"})");
  EXPECT_NE(changed.text.find("（显示 1）\n只列了前 1 个"), std::string::npos) << changed.text;
  // Another conversation has its own memory; the forget flag drops all of it.
  EXPECT_TRUE(d.run("screen_look", R"({"app":"gedit"})", "run-2").text.find("快照") != std::string::npos);
  // The flag takes effect with the next job, not when it is set. The click then finds its snapshot
  // gone and is turned away, the flag is lowered again, and the memory of both conversations is
  // empty.
  d.state.forget->store(true);
  EXPECT_EQ(d.run("screen_click", R"({"app":"gedit","steps":[{"do":"click","element":2}]})").text,
            "先 screen_look 看「gedit」，拿到编号再动");
  EXPECT_FALSE(d.state.forget->load());
  EXPECT_EQ(d.state.memory.size(), 0u);
}

TEST(ScreenJobs, LookFailures) {
  Desk d;
  EXPECT_EQ(d.run("screen_look", "{}").text, "要说清是哪个 App（screen_apps 里的名字或 pid）");
  EXPECT_EQ(d.run("screen_look", R"({"app":"gedit","window":7})").text, "没有窗口 #7，再 screen_apps 看一次");
  // Only the tree goes. The window stays listed, so the app is still found and the failure comes
  // from reading it.
  d.desktop->trees.erase(42);
  auto r = d.run("screen_look", R"({"app":"gedit"})");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.starts_with("读不到这个窗口（")) << r.text;
}

// Handlers that answer from a script and count their calls.
struct Scripted : Desk {
  std::vector<std::string> calls;
  // The five handlers share one list of results and each call takes the front one, whatever the
  // tool, so results are given in step order. Supply at least one per expected call, because
  // front() needs a non-empty vector. The handlers capture this, so the object must stay where it
  // was built.
  explicit Scripted(std::vector<ActionResult> results) {
    auto script = std::make_shared<std::vector<ActionResult>>(std::move(results));
    for (const char* tool : {"screen_click", "screen_type", "screen_key", "screen_scroll", "screen_set_value"})
      state.actions[tool] = [this, script, tool](ScreenState&, const boost::json::object& args, std::string_view,
                                                 bool approved) {
        calls.push_back(std::string(tool) + (approved ? "+" : "") + " " + boost::json::serialize(args));
        auto r = script->front();
        script->erase(script->begin());
        return r;
      };
    // Without this look run-1 has no snapshot, and a click would be sent back before it reached a
    // scripted handler.
    run("screen_look", R"({"app":"gedit"})");
  }
};

TEST(ScreenJobs, StepsCount) {
  for (const char* steps : {R"("x")", "[]", "[1,2,3,4,5,6,7,8,9]"}) {
    Scripted s({});
    auto r = s.run("screen_click", std::string(R"({"app":"gedit","steps":)") + steps + "}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "steps 要 1 到 8 步；多了拆成几串，中途要看界面才能定的也拆开") << steps;
  }
  // Eight is the upper bound and is accepted, so the series starts. Its steps are empty objects,
  // and the first one stops it for lack of a do. With 0 steps done, ok is false.
  Scripted eight(std::vector<ActionResult>(8, {false, "【做到了】"}));
  auto r = eight.run("screen_click", R"({"app":"gedit","steps":[{},{},{},{},{},{},{},{}]})");
  EXPECT_TRUE(r.text.starts_with("一串 8 步，做了 0 步：\n停在第 1 步：——do 要是 click")) << r.text;
  EXPECT_FALSE(r.ok);
}

TEST(ScreenJobs, SeriesOfSteps) {
  const std::string steps =
      R"({"app":"gedit","steps":[{"do":"Click","element":3},{"do":"type","element":5,"text":"你好  世界","app":"x"},)"
      R"({"do":"key","key":"enter"}]})";
  Scripted all({{false, "【做到了】"}, {false, "【做到了】"}, {false, "【做到了】"}});
  // Approval reaches the first step only: calls[0] carries the plus sign and calls[1] does not.
  auto r = all.run("screen_click", steps, "run-1", true);
  EXPECT_TRUE(r.ok);
  // The double space in the text is folded to one for this summary alone; calls[1] still holds
  // both.
  EXPECT_TRUE(
      r.text.starts_with("一串 3 步，都做到了：\n1. Click [3]——【做到了】\n2. type [5]「你好 世界」——【做到了】\n"
                         "3. key enter——【做到了】\n界面和上次一样，编号照旧能用"))
      << r.text;
  ASSERT_EQ(all.calls.size(), 3u);
  // The step's do is taken out and the app of the series put in. In calls[1] it replaces the
  // step's own "x", so all steps stay with one app.
  EXPECT_EQ(all.calls[0], R"(screen_click+ {"element":3,"app":"gedit"})");
  EXPECT_EQ(all.calls[1], R"(screen_type {"element":5,"text":"你好  世界","app":"gedit"})");

  // Two results serve three steps, because the third must not reach a handler. An unconfirmed step
  // counts as done, hence 2, but it ends the series.
  Scripted unconfirmed({{false, "【做到了】"}, {false, "【没看到变化】投过去了"}});
  r = unconfirmed.run("screen_click", steps);
  EXPECT_TRUE(r.text.starts_with(
      "一串 3 步，做了 2 步：\n1. Click [3]——【做到了】\n2. type [5]「你好 世界」——【没看到变化】投过去了\n"
      "停在第 2 步（确认不了），后面的没做\n界面和上次一样"))
      << r.text;

  // When the first step needs approval nothing has been done yet, so the request is passed on
  // bare, without the series summary, and ok is false.
  Scripted first_needs({{true, "[要你批准] 在终端里操作「终端」：点 [3]"}});
  r = first_needs.run("screen_click", steps);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "[要你批准] 在终端里操作「终端」：点 [3]");

  // With one step already done, ok is true and the request becomes part of the summary, which says
  // to call that tool on its own.
  Scripted second_needs({{false, "【做到了】"}, {true, "[要你批准] 在终端里操作「终端」：打字"}});
  r = second_needs.run("screen_click", steps);
  EXPECT_TRUE(r.ok);
  EXPECT_NE(r.text.find("\n停在第 2 步：type [5]「你好 世界」——[要你批准] "
                        "在终端里操作「终端」：打字（要用户批的，单独调一次那件工具）"
                        "，后面的没做"),
            std::string::npos)
      << r.text;

  // Nothing follows the third step, so the remark about steps left undone must be absent. The
  // series flag must be down again even after a failure.
  Scripted last_fails({{false, "【做到了】"}, {false, "【做到了】"}, {true, "【没做成】按不了"}});
  r = last_fails.run("screen_click", steps);
  EXPECT_NE(r.text.find("停在第 3 步：key enter——【没做成】按不了\n"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("后面的没做"), std::string::npos);
  EXPECT_TRUE(last_fails.state.series == false);
}

// verify_action looks at the remembered window again and joins the result to the outcome. A change
// turns unconfirmed into done and adds the differences and a new listing. The parts of this test
// build on each other, because a changed look becomes the snapshot for the next comparison.
TEST(ScreenJobs, VerifyUpgradesAnUnconfirmedActionWhenTheWindowChanged) {
  Desk d;
  d.run("screen_look", R"({"app":"gedit"})");
  auto same = verify_action(d.state, "run-1", unconfirmed_outcome());
  EXPECT_EQ(same.text, "【没看到变化】" + std::string(kUnconfirmedText) + "\n界面和上次一样，编号照旧能用");
  d.desktop->trees[42].nodes[1].facts.name = "已保存";
  auto changed = verify_action(d.state, "run-1", unconfirmed_outcome());
  EXPECT_FALSE(changed.failed);
  EXPECT_TRUE(changed.text.starts_with(
      "【做到了】\n\n新出现：按钮「已保存」\n不见了：按钮「保存」\n\n现在的界面（编号换新了）：\n"
      "文本编辑器 · gedit · 窗口 #42「笔记.txt」 · 快照 1002"))
      << changed.text;
  // Going back to the old name is a change too, since the comparison is with snapshot 1002, where
  // the button read 已保存. The outcome's own note on how the text was typed survives.
  d.desktop->trees[42].nodes[1].facts.name = "保存";
  auto typed = verify_action(d.state, "run-1", typed_foreground_unconfirmed("切到前台打的"));
  EXPECT_TRUE(typed.text.starts_with("【做到了】做到了（切到前台打的）\n\n")) << typed.text;
  // Window 42 stays listed but can't be read, and the same pid 9 gets a second window. The outcome
  // remains failed, the reply mentions both facts, and the stored snapshot is dropped.
  d.desktop->trees.erase(42);
  d.add_window(43, 9, "gedit", "文本编辑器", "另一个");
  auto lost = verify_action(d.state, "run-1", failed_outcome("点不到"));
  EXPECT_TRUE(lost.failed);
  EXPECT_TRUE(lost.text.starts_with("【没做成】点不到\n（再看没看成：读不到这个窗口（")) << lost.text;
  EXPECT_TRUE(lost.text.ends_with("；这个 App 开了新窗口，screen_apps 看看）")) << lost.text;
  EXPECT_EQ(d.state.memory.find("run-1"), nullptr);
  d.desktop->trees[43] = {{node("Window", "另一个")}};
  ASSERT_TRUE(d.run("screen_look", R"({"app":"另一个"})").ok);
  d.desktop->windows.clear();
  EXPECT_EQ(look_again(d.state, "run-1").text, "\n（那个窗口关了）");
}

TEST(ScreenJobs, Doctor) {
  Desk d;
  EXPECT_EQ(
      d.run("screen_doctor").text,
      "屏幕驱动：AT-SPI2（系统辅助功能）能用\n显示器：1 个，主屏 1920×1080\n锁屏：没锁\n前台：文本编辑器「笔记.txt」\n"
      "结论：一切正常，屏幕工具能用");
  d.run("screen_look", R"({"app":"gedit"})", "a");
  EXPECT_NE(d.run("screen_doctor").text.find("\n最后一次 screen_look：文本编辑器 · 窗口 #42（快照 1000）\n"),
            std::string::npos);
  d.run("screen_look", R"({"app":"gedit"})", "b");
  d.run("screen_look", R"({"app":"gedit"})", "c");
  EXPECT_NE(d.run("screen_doctor").text.find("（快照 1002）；另有 2 条对话也有快照\n"), std::string::npos);

  struct Case {
    std::string start_error;
    std::optional<std::string> probe;
    int monitors;
    bool locked;
    const char* verdict;
  };
  // Two rows have two troubles each and fix the order of the verdicts: accessibility before the
  // lock, and a missing monitor before the lock. The job checks differ, as they name the lock
  // ahead of a start error.
  const Case cases[] = {
      {"no bus", std::nullopt, 1, true, "结论：读不了界面：请用户重启 Tovix 再试"},
      {"", "timeout", 1, false, "结论：读不了界面：请用户重启 Tovix 再试"},
      {"", std::nullopt, 0, true, "结论：这台电脑现在没接显示器"},
      {"", std::nullopt, 1, true, "结论：屏幕锁着：请用户解锁后再试"},
  };
  for (const auto& c : cases) {
    Desk e;
    e.state.start_error = c.start_error;
    e.desktop->probe_error = c.probe;
    e.desktop->monitors = c.monitors;
    e.desktop->locked = c.locked;
    e.desktop->notes = {"注意：这是 Wayland 会话，只看得到 XWayland 窗口"};
    auto r = e.run("screen_doctor");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.text.ends_with("\n注意：这是 Wayland 会话，只看得到 XWayland 窗口\n" + std::string(c.verdict)))
        << r.text;
  }
  Desk down;
  down.state.start_error = "no bus";
  EXPECT_TRUE(down.run("screen_doctor").text.starts_with("屏幕驱动：AT-SPI2 起不来（no bus）\n"));
  Desk long_title;
  long_title.desktop->windows[0].title = std::string(100, 'T');
  EXPECT_NE(long_title.run("screen_doctor").text.find("「" + std::string(59, 'T') + "…」"), std::string::npos);
  Desk nobody;
  nobody.desktop->windows[0].foreground = false;
  EXPECT_NE(nobody.run("screen_doctor").text.find("\n前台：「」\n"), std::string::npos);
}

TEST(ScreenJobs, ThreadAnswersEveryJobInOrderAndEndsWithItsSenders) {
  // The factory captures a copy of this pointer, so the test can watch the thread through the use
  // count. It falls back to 1 only when the thread has let go of both factory and backend.
  auto desktop = std::make_shared<platform::SimDesktop>();
  auto jobs = start_screen_thread(std::make_shared<OwnHosts>(), std::make_shared<std::atomic<bool>>(false),
                                  [desktop] { return platform::sim_screen_backend(desktop); });
  ASSERT_TRUE(jobs);
  std::vector<link::ScreenReplyWait> waits;
  // All three jobs are queued before a reply is awaited. The unknown tool in the middle must get
  // its own answer and leave the loop running for the third.
  for (const char* tool : {"screen_apps", "screen_nope", "screen_doctor"}) {
    auto [replier, wait] = link::make_screen_reply();
    ASSERT_TRUE((*jobs)->send({.tool = tool, .args = {}, .run = "r", .approved = false, .reply = std::move(replier)}));
    waits.push_back(std::move(wait));
  }
  // A job whose caller stopped waiting is still served, and the next one too.
  {
    // The local wait is destroyed at the closing brace, possibly while the job is still queued, so
    // the thread may be answering nobody.
    auto [replier, wait] = link::make_screen_reply();
    (*jobs)->send({.tool = "screen_apps", .args = {}, .run = "r", .approved = false, .reply = std::move(replier)});
  }
  std::vector<std::string> texts;
  for (auto& w : waits) {
    link::ScreenReply r;
    ASSERT_EQ(w.wait(std::chrono::seconds(10), r), link::ScreenReplyWait::Outcome::replied);
    texts.push_back(r.text);
  }
  EXPECT_EQ(texts[0], "现在没有开着窗口的 App");
  EXPECT_EQ(texts[1], "这台电脑上没有 screen_nope");
  EXPECT_TRUE(texts[2].starts_with("屏幕驱动："));
  // Without senders the thread ends and drops its backend (the last holder of the desktop but ours).
  jobs->reset();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The test has no thread to join, so it polls the count, with a deadline that turns a stuck
  // thread into a failure.
  while (desktop.use_count() > 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(desktop.use_count(), 1);
}

TEST(ScreenTools, Definitions) {
  auto tools = screen_tool_schemas();
  ASSERT_EQ(tools.size(), 10u);
  struct Want {
    const char* name;
    const char* keys;
    const char* required;
  };
  const Want want[] = {
      {"screen_apps", "name readonly description parameters", "[]"},
      {"screen_windows", "name readonly description parameters", "[]"},
      {"screen_look", "name readonly timeout description parameters", R"(["app"])"},
      {"screen_click", "name timeout approval description parameters", R"(["app"])"},
      {"screen_type", "name timeout approval description parameters", R"(["app","text"])"},
      {"screen_key", "name timeout approval description parameters", R"(["app","key"])"},
      {"screen_scroll", "name timeout approval description parameters", R"(["app","direction"])"},
      {"screen_set_value", "name timeout approval description parameters", R"(["app","element","value"])"},
      {"screen_doctor", "name readonly timeout description parameters", "[]"},
      {"screen_shot", "name readonly timeout description parameters", "[]"},
  };
  for (std::size_t i = 0; i < 10; ++i) {
    auto& t = tools[i].as_object();
    EXPECT_EQ(t.at("name").as_string(), want[i].name);
    std::string keys;
    // Boost.JSON objects iterate in insertion order, so this checks the order of the keys as well
    // as their presence.
    for (auto& kv : t) keys += (keys.empty() ? "" : " ") + std::string(kv.key());
    EXPECT_EQ(keys, want[i].keys) << want[i].name;
    EXPECT_EQ(boost::json::serialize(t.at("parameters").at("required")), want[i].required) << want[i].name;
    if (t.contains("approval")) {
      EXPECT_EQ(t.at("approval"), false);
    }
    auto description = std::string(t.at("description").as_string());
    EXPECT_EQ(description.find("Windows"), std::string::npos) << want[i].name;
    EXPECT_EQ(description.find("UI Automation"), std::string::npos) << want[i].name;
  }
  EXPECT_EQ(boost::json::serialize(tools[0].at("parameters")), R"({"type":"object","properties":{},"required":[]})");
  // The first 46 characters end just after "des", which fixes the key order and the item type but
  // leaves the wording of the rest free.
  EXPECT_EQ(boost::json::serialize(tools[3].at("parameters").at("properties").at("steps")).substr(0, 46),
            R"({"type":"array","items":{"type":"object"},"des)");
  EXPECT_EQ(tools[2].at("parameters").at("properties").at("app"), tools[7].at("parameters").at("properties").at("app"));
  auto shot = std::string(tools[9].at("description").as_string());
  EXPECT_NE(shot.find("![截图](那个路径)。**永远不要**"), std::string::npos);
  EXPECT_TRUE(std::string(tools[0].at("description").as_string()).starts_with("看这台电脑上开着哪些 App"));
}

}  // namespace
}  // namespace tovix::screen
