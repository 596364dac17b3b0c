// Reading a window into a snapshot, its text, the query filter, the memory
// and the difference after a change.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "screen/tree.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using platform::SimNode;
using platform::SimTree;
using testing::node;
using testing::SimScreen;

// Takes one scripted window straight through take_snapshot, with no tool call in between. Tests
// change the window field first when the program name or title matters.
struct Looked {
  SimScreen s;
  AppWindow window{.name = "测试", .exe = "tovix-gtk-app", .title = "表单", .handle = 42, .pid = 9};

  Result<LookSnapshot> look(SimTree tree, WalkLimits limits = {}) {
    // Replaces the window list and the tree on each call, so one Looked can read several trees in
    // turn.
    s.desktop->windows = {{.handle = 42, .pid = 9, .title = "表单", .frame = {0, 0, 640, 480}}};
    s.desktop->trees[42] = std::move(tree);
    SnapshotContext ctx{.backend = *s.state.backend, .own_hosts = {"tovix.cn.local"}, .limits = limits};
    // A fixed id, which is why the expected texts say 快照 beef.
    ctx.draw_id = [] { return std::uint16_t(0xbeef); };
    return take_snapshot(ctx, window);
  }
  std::string text(SimTree tree, std::string_view query = "", std::size_t max = 40) {
    auto snap = look(std::move(tree));
    // A failed look yields its error message, so a comparison that fails shows the reason.
    return snap ? snapshot_tree_text(*snap, query, max) : snap.error().message;
  }
};

// Takes and returns the node by value so that it can be used inside the tree's initialiser list.
SimNode with_value(SimNode n, std::string value) {
  n.facts.value = std::move(value);
  return n;
}

TEST(ScreenTree, LinesOfCommonElements) {
  Looked l;
  // Nine nodes give eight elements: the unnamed group is walked through, and its text is printed
  // at the level the group would have had.
  SimTree tree{{node("Window", "表单", {1, 2, 3, 4, 5, 6, 8}), node("Button", "保存"),
                with_value(node("Edit", "用户名"), "alice"), with_value(node("Edit", "密码"), "secret"),
                node("CheckBox", "记住我"), node("Button", "  确定 "), node("Group", "", {7}), node("Text", "提示"),
                with_value(node("Slider", "音量"), "30")}};
  // The flag alone hides the value "secret", though the line itself stays.
  tree.nodes[3].facts.password = true;
  tree.nodes[4].facts.toggle = 1;
  tree.nodes[5].facts.enabled = false;
  // Equal to the label once that is trimmed, so the line does not repeat it as a value.
  tree.nodes[5].facts.value = "确定";
  // Left 10 and right 9 make a width of 9 - 10 + 1 = 0, which prints as having no position.
  tree.nodes[7].facts.edges = platform::ScreenEdges{10, 10, 9, 10};
  EXPECT_EQ(l.text(std::move(tree)),
            "测试 · tovix-gtk-app · 窗口 #42「表单」 · 快照 beef · 8 个元素（显示 8）\n"
            "[1] 窗口「表单」\n"
            "  [2] 按钮「保存」\n"
            "  [3] 文本框「用户名」 = \"alice\"\n"
            "  [4] 文本框「密码」\n"
            "  [5] 勾选框「记住我」 = \"勾着\"\n"
            "  [6] 按钮「确定」（灰着）\n"
            "  [7] 文字「提示」（没位置）\n"
            "  [8] 滑块「音量」 = \"30\"");
}

// A box labelled as a password or code box shows no value even when the
// application does not flag it as a password box.
TEST(ScreenTree, SecretLabelledBoxesShowNoValue) {
  Looked l;
  // None of these boxes sets the password flag, so the label alone decides. The card holder's box
  // is the control: its value still prints, even in a window titled 支付.
  SimTree tree{{node("Window", "支付", {1, 2, 3, 4}), with_value(node("Edit", "持卡人"), "张三"),
                with_value(node("Edit", "CVV"), "123"), with_value(node("Edit", "短信动态码"), "445566"),
                with_value(node("Edit", "Mot de passe"), "hunter2")}};
  EXPECT_EQ(l.text(std::move(tree)),
            "测试 · tovix-gtk-app · 窗口 #42「表单」 · 快照 beef · 5 个元素（显示 5）\n"
            "[1] 窗口「支付」\n"
            "  [2] 文本框「持卡人」 = \"张三\"\n"
            "  [3] 文本框「CVV」\n"
            "  [4] 文本框「短信动态码」\n"
            "  [5] 文本框「Mot de passe」");
}

TEST(ScreenTree, WalkRules) {
  Looked l;
  // Off-screen subtrees, scroll bars and tooltips are skipped; unnamed
  // containers are walked through; an unreadable rectangle still has an area.
  SimTree tree{{node("Window", "", {1, 3, 4, 6}), node("Pane", "隐藏", {2}), node("Button", "看不见"),
                node("ScrollBar", "", {2}), node("ToolTip", "提示"), node("Custom", "", {7}), node("Group", "", {5}),
                node("MenuItem", "")}};
  tree.nodes[0].facts.offscreen = true;  // the root is read even so
  // The button below is not off-screen itself. It hangs under this pane and under the scroll bar,
  // and must not turn up by either way.
  tree.nodes[1].facts.offscreen = true;
  // A missing rectangle is not the same as an empty one: the menu item prints without the
  // no-position mark. It also shows that an unnamed element is still listed when it is not a
  // container, here as a child of the window since both containers above it are unnamed.
  tree.nodes[7].facts.edges.reset();
  EXPECT_EQ(l.text(std::move(tree)),
            "测试 · tovix-gtk-app · 窗口 #42「表单」 · 快照 beef · 2 个元素（显示 2）\n"
            "[1] 窗口\n"
            "  [2] 菜单项");
}

TEST(ScreenTree, IndentStopsAtFourLevels) {
  Looked l;
  SimTree tree;
  // Builds a chain in which node i has node i + 1 as its single child; the last index, 7, is
  // filled by the push after the loop.
  for (std::size_t i = 0; i < 7; ++i) tree.nodes.push_back(node("Button", fmt::format("b{}", i), {i + 1}));
  tree.nodes.push_back(node("Button", "b7"));
  auto text = l.text(std::move(tree));
  // b5, b6 and b7 lie five, six and seven levels deep, yet all three get the eight spaces of level
  // four. The leading line break makes the count of spaces exact.
  EXPECT_NE(text.find("\n        [6] 按钮「b5」\n        [7] 按钮「b6」\n        [8] 按钮「b7」"), std::string::npos)
      << text;
}

TEST(ScreenTree, HugeCyclicAndVanishingTrees) {
  Looked l;
  SimTree huge;
  huge.nodes.push_back(node("Window", "大", {}));
  // Far more children than a walk takes in: the snapshot stops at 800 elements and says it is
  // incomplete, but it is still a result and not an error.
  for (std::size_t i = 1; i <= 100000; ++i) {
    huge.nodes[0].children.push_back(i);
    huge.nodes.push_back(node("ListItem", fmt::format("行 {}", i)));
  }
  auto snap = l.look(std::move(huge));
  ASSERT_TRUE(snap);
  EXPECT_FALSE(snap->complete);
  EXPECT_EQ(snap->elements.size(), 800u);
  auto text = snapshot_tree_text(*snap, "", 40);
  EXPECT_NE(text.find("\n只列了前 40 个，用 query 缩小范围\n"), std::string::npos);
  // 800 kept less 40 shown leaves 760; the rows that were not read are not counted.
  EXPECT_TRUE(text.ends_with("…还有 760 个，用 query 过滤或把 max 调大")) << text;

  // The group lists the window and itself as children, so the walk has no natural end. Being
  // unnamed, it also adds no elements, so a limit on elements alone would not stop it.
  SimTree cycle{{node("Window", "环", {1}), node("Group", "", {0, 1})}};
  snap = l.look(std::move(cycle));
  ASSERT_TRUE(snap);
  EXPECT_FALSE(snap->complete);
  EXPECT_LE(l.s.desktop->calls, 3 * 4000 + 100);

  SimTree gone{{node("Window", "走了", {1, 2}), node("Button", "a", {}), node("Button", "b", {})}};
  // One vanished node is left out and the others stay: the window and button a make two.
  gone.nodes[2].gone = true;  // the app exits while the tree is read
  snap = l.look(std::move(gone));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->elements.size(), 2u);

  int t = 0;
  SimTree slow{{node("Window", "慢", {1, 2, 3}), node("Button", "1"), node("Button", "2"), node("Button", "3")}};
  // Set directly because look builds its own context and this case needs its own clock. Window 42
  // is still on the desktop from the calls above.
  l.s.desktop->trees[42] = slow;
  SnapshotContext ctx{.backend = *l.s.state.backend};
  // Each reading of the clock is three seconds after the last, so the time limit runs out during
  // the walk without any real waiting.
  ctx.now = [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(t += 3)); };
  auto timed = take_snapshot(ctx, l.window);
  ASSERT_TRUE(timed);
  EXPECT_FALSE(timed->complete);
  EXPECT_LT(timed->elements.size(), 4u);
}

TEST(ScreenTree, RefusalsAndFailures) {
  Looked l;
  // The tree is harmless on purpose: the program's name is what gets the look refused.
  l.window.exe = "keepassxc";
  l.window.name = "KeePassXC";
  auto refused = l.look({{node("Window", "x")}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("[不许做] 「KeePassXC」是密码管理器")) << refused.error().message;

  Looked browser;
  browser.window.exe = "chromium";
  // The page is recognised by the address in the edit box's value, whose host is the one look
  // passes in own_hosts.
  SimTree page{{node("Window", "x", {1}), with_value(node("Edit", "地址"), "https://tovix.cn.local/cards")}};
  auto own = browser.look(std::move(page));
  ASSERT_FALSE(own);
  EXPECT_TRUE(own.error().message.starts_with("这是 Tovix 自己的网页")) << own.error().message;

  Looked empty;
  // An empty tree has no root to read, which is an error, unlike the partly read trees above.
  auto none = empty.look({});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message.starts_with("读不到这个窗口（")) << none.error().message;
}

TEST(ScreenTree, QueryListsMatchesWithTheirAncestors) {
  Looked l;
  // The query is trimmed and ignores case, and it matches labels and values alike: " ok " finds
  // the button OK and the value "Ok 先生".
  SimTree tree{{node("Window", "w", {1, 4}), node("Group", "外", {2, 3}), node("Button", "OK"), node("Button", "取消"),
                node("Group", "别的", {5}), with_value(node("Edit", "名字"), "Ok 先生")}};
  // Elements keep the numbers of the full snapshot, so the list jumps from 3 to 5 and the numbers
  // still work for actions. The header counts the matches with their ancestors, five of the six.
  // The tree is copied here since the next check uses it again.
  EXPECT_EQ(l.text(tree, " ok "),
            "测试 · tovix-gtk-app · 窗口 #42「表单」 · 快照 beef · 5 个元素（显示 5）\n"
            "[1] 窗口「w」\n"
            "  [2] 组「外」\n"
            "    [3] 按钮「OK」\n"
            "  [5] 组「别的」\n"
            "    [6] 文本框「名字」 = \"Ok 先生\"");
  EXPECT_NE(l.text(tree, "没有这个").find("\n（没有元素）"), std::string::npos);
}

TEST(ScreenTree, LineBudget) {
  // The labels are longer than a line may hold: the first line's 128 characters leave 120 for the
  // label next to its number, word and brackets.
  std::vector<UiElement> elements;
  for (std::uint32_t i = 1; i <= 100; ++i)
    elements.push_back({.control_type = "Button", .label = std::string(200, 'x'), .number = i, .has_area = true});
  // The maximum of 100 lines does not bite, so the text size does. 9 × 129 + 35 × 130 = 5,711
  // characters fit, and a 45th line would make 5,841.
  LookHeader h{.app_name = "a", .handle = 1, .element_count = 100};
  auto text = render_look_text(h, elements, 100);
  // Lines 1-9 take 128 characters and 10-99 take 129, each one more for its break: 44 stay below 5,840.
  EXPECT_NE(text.find("（显示 44）"), std::string::npos) << text.substr(0, 200);
  EXPECT_TRUE(text.ends_with("…还有 56 个，用 query 过滤或把 max 调大"));
}

TEST(ScreenTree, MemoryKeepsTheLastEightRuns) {
  SnapshotMemory m;
  // The ninth run pushes out the first, leaving run2 to run9.
  for (int i = 1; i <= 9; ++i) m.remember(fmt::format("run{}", i), LookSnapshot{.id = fmt::format("{}", i)});
  EXPECT_EQ(m.size(), 8u);
  EXPECT_EQ(m.find("run1"), nullptr);
  // Replaces run2's snapshot and makes it the newest, without taking a second place.
  m.remember("run2", LookSnapshot{.id = "again"});
  EXPECT_EQ(m.newest()->id, "again");
  EXPECT_EQ(m.size(), 8u);
  m.remember("run10", {});
  // run3 is the oldest by now. Had remembering run2 again not moved it, run2 would have gone
  // instead.
  EXPECT_EQ(m.find("run3"), nullptr);
  EXPECT_NE(m.find("run2"), nullptr);
}

TEST(ScreenTree, Differences) {
  auto el = [](std::string type, std::string label, std::string value = "") {
    return UiElement{.control_type = std::move(type), .label = std::move(label), .value = std::move(value)};
  };
  std::vector<UiElement> before{el("Button", "保存"), el("Text", "状态", "空闲"), el("Custom", "")};
  std::vector<UiElement> reordered{el("Text", "状态", "空闲"), el("Button", "保存")};
  // Order does not count, and the element without label or value may disappear without being
  // reported.
  EXPECT_EQ(diff_text(before, reordered), "");
  std::vector<UiElement> after{el("Button", "保存"), el("Text", "状态", "忙")};
  for (int i = 0; i < 6; ++i) after.push_back(el("Button", "确定"));
  // A changed value shows as one element gone and one new. Equal elements are counted singly, so
  // the six 确定 and the changed text make seven; four are listed, then the total.
  EXPECT_EQ(diff_text(before, after),
            "新出现：文字「状态」 = \"忙\"、按钮「确定」、按钮「确定」、按钮「确定」 等 7 个\n"
            "不见了：文字「状态」 = \"空闲\"\n\n");
}

TEST(ScreenTree, ActionLookups) {
  SimScreen s;
  s.add_window(42, 9, "gedit", "文本编辑器", "笔记.txt");
  LookSnapshot snap{.app_name = "文本编辑器", .exe = "gedit", .title = "笔记.txt", .handle = 42, .pid = 9};
  // The three elements are identical, so a lookup that returns the third must go by position: [3]
  // is elements[2].
  snap.elements.resize(3);
  s.state.memory.remember("r", snap);
  auto args = [](std::string_view json) { return boost::json::parse(json).as_object(); };
  // Gives an empty string on success, so the checks below read as message or nothing.
  auto fails = [&](std::string_view run, std::string_view json) {
    auto got = snapshot_for_action(s.state.memory, *s.state.backend, run, args(json));
    return got ? std::string() : got.error().message;
  };
  EXPECT_EQ(fails("other", R"({"app":" 微信 "})"), "先 screen_look 看「微信」，拿到编号再动");
  // Case and the .exe ending are ignored. The checks after it show that a pid or part of the title
  // also names the same app.
  EXPECT_EQ(fails("r", R"({"app":"GEDIT.EXE"})"), "");
  EXPECT_EQ(fails("r", R"({"app":"9"})"), "");
  EXPECT_EQ(fails("r", R"({"app":"笔记"})"), "");
  EXPECT_EQ(fails("r", R"({"app":"firefox"})"),
            "最后一次 screen_look 看的是「文本编辑器」，不是「firefox」：先 screen_look 它");
  EXPECT_EQ(fails("r", R"({"app":"gedit","window":43})"),
            "最后一次 screen_look 看的是窗口 #42，不是 #43：先 screen_look 那个窗口");
  // Window 0 counts as not given.
  EXPECT_EQ(fails("r", R"({"app":"gedit","window":0})"), "");
  // The snapshot is still remembered, but the window is looked up on the live desktop before an
  // action is allowed.
  s.desktop->windows.clear();
  EXPECT_EQ(fails("r", R"({"app":"gedit"})"), "那个窗口已经关了，再 screen_apps / screen_look 一次");

  // Without an element argument the lookup succeeds and holds a null pointer, so callers must test
  // the pointer as well as the result.
  EXPECT_EQ(*element_by_number(snap, {}), nullptr);
  EXPECT_EQ(*element_by_number(snap, args(R"({"element":"[3]"})")), &snap.elements[2]);
  // One below, one above and a negative number, for a snapshot of three.
  for (const char* bad : {R"({"element":0})", R"({"element":4})", R"({"element":-1})"}) {
    auto got = element_by_number(snap, args(bad));
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(got.error().message.ends_with("，再 screen_look 一次")) << got.error().message;
  }
  EXPECT_EQ(element_by_number(snap, args(R"({"element":0})")).error().message, "快照里没有 [0]，再 screen_look 一次");
}

TEST(ScreenTree, HashFollowsTheText) {
  EXPECT_EQ(siphash13("界面"), siphash13("界面"));
  EXPECT_NE(siphash13("界面"), siphash13("界面 "));
  // The length counts, not just the bytes. The string is built by size because a literal would end
  // at its zero byte.
  EXPECT_NE(siphash13(""), siphash13(std::string(1, '\0')));
  // Eight bytes fill one SipHash word exactly and the ninth starts another, so both sides of that
  // border are covered.
  EXPECT_NE(siphash13("12345678"), siphash13("123456789"));
}

}  // namespace
}  // namespace tovix::screen
