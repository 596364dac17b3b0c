// screen_click, screen_scroll and screen_set_value over the sim desktop: which background operation or pointer
// input reaches the window, the pointer put back, and what is refused before anything is sent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/actions.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using Input = std::vector<std::string>;
using platform::ScreenEdges;

// A settings window behind another app (which sits elsewhere on the screen); the pointer rests at 1,1.
struct Panel : testing::SimScreen {
  // The look at the end stores a snapshot under the run key "run-1", and number_of and act depend
  // on it, so the nodes and rectangles must be in place before it runs. What a test changes on the
  // desktop afterwards is not in that snapshot, which lets a test alter the screen between look
  // and action.
  Panel() {
    // Added first, so this window is windows[0] in the tests below. The returned reference is used
    // at once, because the next add_window may move the vector's storage.
    add_window(7, 70, "other", "别的程序", "别的").foreground = true;
    // Starting at x 900 keeps it off the settings window, which takes the fixture's frame of 10,20
    // with 800×600 and so ends at x 809.
    desktop->windows.back().frame = {900, 0, 300, 300};
    desktop->trees[7].nodes = {testing::node("Window", "别的")};
    desktop->trees[7].nodes[0].facts.edges = ScreenEdges{0, 0, 4000, 4000};
    add_window(42, 9, "formapp", "设置", "设置");
    auto& t = desktop->trees[42].nodes;
    // Edges are inclusive, hence the - 1: at(20, 40, 100, 30) gives 20,40 to 119,69, and the
    // centre the tests expect for it is 70,55.
    auto at = [](std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h) {
      return ScreenEdges{left, top, left + w - 1, top + h - 1};
    };
    // Child lists hold indexes into this same vector, so a node inserted in the middle shifts both
    // the lists and the t[i] lines below.
    t = {testing::node("Window", "设置", {1, 2, 3, 4, 5, 6, 7, 12, 14}),
         testing::node("CheckBox", "记住我"),
         testing::node("Button", "保存"),
         testing::node("Button", "立即支付"),
         testing::node("Button", "旧按钮"),
         testing::node("Image", "画布"),
         testing::node("Slider", "音量"),
         testing::node("ComboBox", "颜色", {8, 9, 10, 11}),
         testing::node("ListItem", "红色"),
         testing::node("ListItem", "深蓝色"),
         testing::node("ListItem", "蓝色"),
         testing::node("ListItem", "立即支付宝"),
         testing::node("Pane", "列表", {13}),
         testing::node("ListItem", "第一行"),
         testing::node("Image", "无位置")};
    t[0].facts.edges = at(10, 20, 800, 600);
    t[1].facts.edges = at(20, 40, 100, 30);
    // Starts checked, so setting it on needs no input while setting it off needs one toggle.
    t[1].facts.toggle = 1;
    t[1].patterns.toggle = true;
    t[2].facts.edges = at(20, 80, 100, 30);
    t[2].patterns.invoke = true;
    t[3].facts.edges = at(20, 120, 100, 30);
    t[3].patterns.invoke = true;
    // Still offers invoke, so the refusal in the click test comes from the enabled flag and not
    // from a missing pattern.
    t[4].facts.enabled = false;
    t[4].patterns.invoke = true;
    t[5].facts.edges = at(200, 200, 200, 200);
    t[6].patterns.range_value = true;
    t[6].range = 30;
    t[7].patterns.expand_collapse = true;
    t[7].open = false;
    for (std::size_t i = 8; i <= 11; ++i) t[i].patterns.selection_item = true;
    t[12].facts.edges = at(420, 100, 200, 200);
    // The row inside this pane has no scroll pattern of its own, so scrolling the row has to find
    // its parent.
    t[12].patterns.scroll_vertical = true;
    t[13].facts.edges = at(420, 100, 200, 20);
    // With inclusive edges, 0 to -1 is a width of -1 - 0 + 1 = 0: the element gets a number in the
    // look but has no point to click.
    t[14].facts.edges = ScreenEdges{0, 0, -1, -1};
    EXPECT_TRUE(run("screen_look", R"({"app":"设置"})").ok);
  }
  // Labels are compared whole, because 立即支付 is also the start of 立即支付宝 and 蓝色 the end of 深蓝色. A
  // missing label records a failure and returns 0, which is no element's number since the root is
  // [1]. The look must have succeeded, as the result of find is dereferenced unchecked.
  std::uint32_t number_of(std::string_view label) {
    for (auto& e : state.memory.find("run-1")->elements)
      if (e.label == label) return e.number;
    ADD_FAILURE() << "not in the look: " << label;
    return 0;
  }
  // `{}` in the arguments stands for the element's number.
  link::ScreenReply act(std::string_view tool, std::string_view label, std::string_view args) {
    // With a label, args is a format string and its JSON braces must be doubled: {{"element":{}}}
    // becomes {"element":2} for the check box. Without a label the text goes through untouched, so
    // its braces stay single.
    auto text = label.empty() ? std::string(args) : fmt::format(fmt::runtime(args), number_of(label));
    return run(tool, text);
  }
};

TEST(ScreenClickAction, BackgroundFirstThenPixelsWithThePointerPutBack) {
  // The reply is compared by its start, the input log as a whole, so an extra, missing or
  // reordered step fails the row.
  struct Case {
    const char* label;
    const char* args;
    std::string starts;
    Input input;
  };
  const std::string kNoArea =
      "【没做成】元素没点上，本想按像素再试一次，但拿不到它的位置，没试——先 screen_look 看一眼再决定";
  // A toggle shows up in the tree and counts as done; a plain invoke leaves nothing to see, so the
  // reply admits it could not confirm. Pixel clicks follow one order: activate the window, move to
  // the centre, press, move back to 1,1. For 保存, at 20,80 with 100×30, that centre is 70,95. The
  // rows with an empty log show that a greyed button, a payment label and an element without an
  // area are turned down before even the activation.
  const Case cases[] = {
      {"记住我", R"({{"element":{}}})", "【做到了】", {"toggle 记住我"}},
      {"保存", R"({{"element":{}}})", "【没看到变化】投过去了但确认不了", {"invoke 保存"}},
      {"保存", R"({{"element":{},"double":"true"}})", "【没看到变化】投过去了但确认不了", {"invoke 保存"}},
      // A double click takes only a plain action: the check box is clicked twice by pixels.
      {"记住我",
       R"({{"element":{},"double":true}})",
       "【没看到变化】元素没双击上，按像素再试了一次",
       {"activate 42", "move 70,55", "button 1", "button 1", "move 1,1"}},
      // The right button never tries an operation, also with double set.
      {"保存",
       R"({{"element":{},"button":"RIGHT","double":true}})",
       "【没看到变化】切到前台按像素右键点了",
       {"activate 42", "move 70,95", "button 3", "button 3", "move 1,1"}},
      {"画布",
       R"({{"element":{}}})",
       "【没看到变化】元素没点上，按像素再试了一次",
       {"activate 42", "move 300,300", "button 1", "move 1,1"}},
      {"无位置", R"({{"element":{}}})", kNoArea, {}},
      {"旧按钮", R"({{"element":{}}})", "【没做成】[", {}},
      {"立即支付", R"({{"element":{}}})", "[不许做] 「立即支付」像是付钱、下单或批准的按钮", {}},
      // The element wins over coordinates.
      {"记住我", R"({{"element":{},"x":290,"y":280}})", "【做到了】", {"toggle 记住我"}},
  };
  // A new panel per row, since the input log and the toggle state would otherwise carry over.
  for (const auto& c : cases) {
    Panel p;
    auto r = p.act("screen_click", c.label, c.args);
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.label << " " << c.args << " → " << r.text;
    EXPECT_EQ(p.desktop->input, c.input) << c.label << " " << c.args;
    // Holds for rows that click by pixels as well as for those that never move the pointer.
    EXPECT_EQ(p.desktop->cursor, (platform::ScreenPoint{1, 1}));
  }
  Panel p;
  // The table row checks just the start of this reply, up to the bracket; here the reason at its
  // end and the failed status are checked too.
  auto grey = p.act("screen_click", "旧按钮", R"({{"element":{}}})");
  EXPECT_TRUE(grey.text.ends_with("按钮「旧按钮」 是灰的，现在点不了")) << grey.text;
  EXPECT_FALSE(grey.ok);
}

TEST(ScreenClickAction, CoordinatesInsideTheWindowOnly) {
  const std::string kBlocked =
      "前台换成别的窗口了，或者这个位置上盖着别的窗口（Tovix 自己的、别的 App 的），没动——等它让开，或者用 element "
      "编号";
  struct Case {
    const char* args;
    std::string text;  // the whole text, or the start of it when it ends with "…"
    Input input;
  };
  // Coordinates count from the window's corner at 10,20, so 290,280 is the screen point 300,300.
  // Fractions are cut, not rounded: 290.9 still gives 300. The range check comes before the cut,
  // or -0.5 would pass as 0. At 800,600 the check passes, but the screen point 810,620 lies one
  // past the root's last pixel 809,619. The point 60,115 is 70,135 on screen, inside the payment
  // button, and is refused after the activation. A coordinate given as a string counts as not
  // given.
  const Case cases[] = {
      {R"({"x":290,"y":280})",
       "【没看到变化】投过去了但确认不了…",
       {"activate 42", "move 300,300", "button 1", "move 1,1"}},
      {R"({"x":290.9,"y":280.2,"button":"right"})",
       "【没看到变化】投过去了但确认不了…",
       {"activate 42", "move 300,300", "button 3", "move 1,1"}},
      {R"({"x":290})", "要给 element（screen_look 的编号），或者 x、y", {}},
      {R"({"x":"290","y":280})", "要给 element（screen_look 的编号），或者 x、y", {}},
      {R"({"x":-0.5,"y":10})", "(-0.5, 10) 不在窗口里（窗口 800×600）", {}},
      {R"({"x":801,"y":10})", "(801, 10) 不在窗口里（窗口 800×600）", {}},
      // The width itself is inside; nothing is known at that pixel, so nothing is clicked.
      {R"({"x":800,"y":600})",
       "查不到 (800, 600) 这里是什么，按坐标不点；先 screen_look，用 element 编号",
       {"activate 42"}},
      {R"({"x":60,"y":115})", "[不许做] 「立即支付」像是付钱、下单或批准的按钮…", {"activate 42"}},
  };
  for (const auto& c : cases) {
    Panel p;
    auto r = p.run("screen_click", c.args);
    // The ellipsis takes three bytes in UTF-8, so three are cut from the end to get the prefix.
    if (c.text.ends_with("…"))
      EXPECT_TRUE(r.text.starts_with(c.text.substr(0, c.text.size() - 3))) << c.args << " → " << r.text;
    else
      EXPECT_EQ(r.text, c.text) << c.args;
    EXPECT_EQ(p.desktop->input, c.input) << c.args;
  }

  // Another window over the point: nothing is clicked and the pointer stays.
  Panel covered;
  // Moves the other window over 250 to 349 in both directions, which covers the click point
  // 300,300. The settings window has already been activated when the covering is noticed, so that
  // one entry stays in the log.
  covered.desktop->windows[0].frame = {250, 250, 100, 100};
  auto r = covered.run("screen_click", R"({"x":290,"y":280})");
  EXPECT_EQ(r.text, kBlocked);
  EXPECT_EQ(covered.desktop->input, (Input{"activate 42"}));
  EXPECT_EQ(covered.desktop->cursor, (platform::ScreenPoint{1, 1}));
  // The user at work: nothing is sent at all.
  Panel busy;
  // An idle time this short counts as the user still working.
  busy.desktop->idle_ms = 300;
  EXPECT_EQ(busy.run("screen_click", R"({"x":290,"y":280})").text, kUserBusyText);
  // 画布 offers no background operation, so its click needs the pointer and meets the same check. By
  // element the reply carries the failure mark, by coordinates it is the bare text.
  EXPECT_EQ(busy.act("screen_click", "画布", R"({{"element":{}}})").text, "【没做成】你正在用电脑，等你停手再操作");
  EXPECT_TRUE(busy.desktop->input.empty());
  // A window that will not come to the front.
  Panel refused;
  // Uses 画布 again because an element with a pattern would be operated in the background and not
  // need the window in front.
  refused.desktop->activation_refused = true;
  EXPECT_EQ(refused.act("screen_click", "画布", R"({{"element":{}}})").text,
            "【没做成】元素没点上，本想按像素再试一次，但切不到窗口前面，没试——先 screen_look 看一眼再决定");
  // A button press that does not go out still puts the pointer back.
  Panel dropped;
  dropped.desktop->buttons_refused = true;
  EXPECT_EQ(dropped.act("screen_click", "画布", R"({{"element":{}}})").text, "【没做成】" + kBlocked);
  // The refused press leaves no entry of its own, yet the move back to 1,1 follows the move out.
  EXPECT_EQ(dropped.desktop->input, (Input{"activate 42", "move 300,300", "move 1,1"}));
}

TEST(ScreenScrollAction, ScrollBarOfTheElementOrAnAncestorElseTheWheel) {
  struct Case {
    const char* label;
    const char* args;
    std::string starts;
    Input input;
  };
  // Expected log of n equal steps, since one scroll step makes one entry.
  auto times = [](int n, std::string s) { return Input(std::size_t(n), std::move(s)); };
  const std::string kScrolled = "【没看到变化】滚了，界面没看出变化（可能已经到头了）";
  const std::string kWheel = "【没看到变化】按鼠标滚轮滚的，界面没看出变化（可能已经到头了）";
  // The amount defaults to 3, also when it is not a number, and is held between 1 and 50: 0
  // scrolls once and 500 fifty times. Direction is trimmed and its case ignored, as "Up " shows.
  // With a scroll pattern on the element or an ancestor the pointer stays put. Otherwise the wheel
  // is used at the element's centre, or the window's when no element is given: 10 + 400 and 20 +
  // 300 make 410,320. Wheel steps are button presses, 5 for down and 6 for left, and unlike clicks
  // they log no activation.
  const Case cases[] = {
      {"列表", R"({{"element":{},"direction":"down"}})", kScrolled, times(3, "scroll down 列表")},
      {"列表", R"({{"element":{},"direction":"down","amount":0}})", kScrolled, times(1, "scroll down 列表")},
      {"列表", R"({{"element":{},"direction":"down","amount":500}})", kScrolled, times(50, "scroll down 列表")},
      {"列表", R"({{"element":{},"direction":"down","amount":"x"}})", kScrolled, times(3, "scroll down 列表")},
      {"第一行", R"({{"element":{},"direction":"Up ","amount":2}})", kScrolled, times(2, "scroll up 列表")},
      {"画布",
       R"({{"element":{},"direction":"left","amount":2}})",
       kWheel,
       {"move 300,300", "button 6", "button 6", "move 1,1"}},
      {"", R"({"direction":"down","amount":1})", kWheel, {"move 410,320", "button 5", "move 1,1"}},
      {"无位置", R"({{"element":{},"direction":"up"}})", "【没做成】这块没有能滚的，也拿不到位置", {}},
      {"", R"({"direction":"sideways"})", "direction 是 up / down / left / right", {}},
  };
  for (const auto& c : cases) {
    Panel p;
    auto r = p.act("screen_scroll", c.label, c.args);
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.label << " " << c.args << " → " << r.text;
    EXPECT_EQ(p.desktop->input, c.input) << c.label << " " << c.args;
  }
  Panel busy;
  busy.desktop->idle_ms = 300;
  // No element is named and the window itself has no scroll pattern, so this call would need the
  // wheel and therefore an idle user.
  EXPECT_EQ(busy.run("screen_scroll", R"({"direction":"down"})").text, "【没做成】你正在用电脑，等你停手再操作");
  EXPECT_TRUE(busy.desktop->input.empty());
}

TEST(ScreenSetValueAction, RangeToggleListThenText) {
  struct Case {
    const char* label;
    const char* value;
    std::string starts;
    Input input;
  };
  const std::string kNotSettable = "不能直接设值，试试 screen_click 点开再选，或者 screen_type";
  // The check box is already on, so 勾上 succeeds with an empty log. A combo box is expanded,
  // searched and collapsed again, also when the item is missing or refused, so no list stays open.
  // Names are trimmed before matching: " 深 " finds 深蓝色. The partial match 立即 lands on 立即支付宝, which
  // the payment rule refuses before any select.
  const Case cases[] = {
      {"记住我", "勾上", "【做到了】", {}},
      {"记住我", "off", "【做到了】", {"toggle 记住我"}},
      {"音量", "12.5", "【做到了】", {"range 12.5 音量"}},
      {"音量", "abc", "【没做成】[", {}},
      // An exact name anywhere wins over an earlier partial one.
      {"颜色", "蓝色", "【做到了】", {"expand 颜色", "select 蓝色", "collapse 颜色"}},
      {"颜色", " 深 ", "【做到了】", {"expand 颜色", "select 深蓝色", "collapse 颜色"}},
      {"颜色", "立即", "【没做成】[不许做] 「立即支付宝」", {"expand 颜色", "collapse 颜色"}},
      {"颜色",
       "紫色",
       "【没做成】下拉里没有「紫色」这一项，screen_click 点开看看有哪些",
       {"expand 颜色", "collapse 颜色"}},
      {"保存", "1", "【没做成】[", {}},
  };
  for (const auto& c : cases) {
    Panel p;
    // The text is formatted twice, here for the value and in act for the number, so the outer
    // braces are written four times and the element's placeholder twice. For the first row this
    // yields {{"element":{},"value":"勾上"}}, and act turns it into {"element":2,"value":"勾上"}.
    auto r = p.act("screen_set_value", c.label, fmt::format(R"({{{{"element":{{}},"value":"{}"}}}})", c.value));
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.label << " " << c.value << " → " << r.text;
    EXPECT_EQ(p.desktop->input, c.input) << c.label << " " << c.value;
    // Matches just the rows whose expected start is exactly this; the refused payment item has a
    // longer one and ends differently.
    if (c.starts == "【没做成】[") {
      EXPECT_TRUE(r.text.ends_with(kNotSettable)) << r.text;
    }
  }
  Panel p;
  EXPECT_EQ(p.run("screen_set_value", R"({"value":"1"})").text, "要给 element（screen_look 的编号）");
  // The value may also be a JSON number. The call goes through run and not act, so the element's
  // number is filled in here.
  auto number = p.run("screen_set_value", fmt::format(R"({{"element":{},"value":40}})", p.number_of("音量")));
  EXPECT_TRUE(number.text.starts_with("【做到了】")) << number.text;
  // Node 6 is the slider, which started at 30.
  EXPECT_EQ(p.desktop->trees[42].nodes[6].range, 40);
}

// Calls invoke_element directly, without a look or the checks of the screen tools.
TEST(ScreenElementOps, InvokeElementTakesTheFirstPatternItOffers) {
  using Kind = InvokeResult::Kind;
  struct Case {
    platform::ElementPatterns patterns;
    bool double_click;
    bool fails;
    Kind kind;
    bool changed;
    Input input;
  };
  // For a single click toggle comes before invoke, and selection before expanding. A double click
  // passes over toggle: with toggle alone there is no pattern left, which is what sends the
  // double-clicked check box above to pixels. The changed flag is set for toggle, select and
  // expand, whose effect is known, and stays false for invoke and the default action.
  const Case cases[] = {
      {{.toggle = true, .invoke = true}, false, false, Kind::done, true, {"toggle 项"}},
      {{.toggle = true}, true, false, Kind::no_pattern, false, {}},
      {{.toggle = true, .invoke = true}, true, false, Kind::done, false, {"invoke 项"}},
      {{.selection_item = true, .expand_collapse = true}, false, false, Kind::done, true, {"select 项"}},
      {{.expand_collapse = true}, false, false, Kind::done, true, {"expand 项"}},
      {{.default_action = true}, false, false, Kind::done, false, {"do 项"}},
      {{.invoke = true}, false, true, Kind::failed, false, {}},
      {{}, false, false, Kind::no_pattern, false, {}},
  };
  for (const auto& c : cases) {
    testing::SimScreen s;
    s.add_window(42, 9, "app", "应用", "窗口");
    auto& n = s.desktop->trees[42].nodes;
    n = {testing::node("Window", "窗口", {1}), testing::node("Custom", "项")};
    n[1].patterns = c.patterns;
    // Makes the element refuse the operation: the result is then failed with an error text, unlike
    // no_pattern, where nothing was tried.
    n[1].fails = c.fails;
    n[1].action = "activate";
    // Closed at the start, so the expand_collapse row expands.
    n[1].open = false;
    auto root = s.state.backend->window_element(s.desktop->windows[0]);
    ASSERT_TRUE(root);
    // The item is the window's single child; at throws if the tree came out empty.
    auto item = s.state.backend->children(*root).at(0);
    auto r = invoke_element(*s.state.backend, item, c.double_click);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(s.desktop->input, c.input);
    if (c.fails) {
      EXPECT_EQ(r.error, "操作被拒绝");
    }
  }
}

}  // namespace
}  // namespace tovix::screen
