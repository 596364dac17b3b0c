// Clicking, setting values and scrolling on the real desktop stack (Xvfb, openbox, AT-SPI2): the GTK form of
// tests/peers/gtk_app prints each change it sees, and the pointer is back where it was after a pixel click.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/screen.hpp"
#include "screen/actions.hpp"
#include "screen/screen.hpp"
#include "screen_gui.hpp"

namespace tovix::screen {
namespace {

// The element with that label that is not a label itself (an entry's label carries its name too).
std::uint32_t number_of(ScreenState& state, std::string_view label) {
  for (auto& e : state.memory.find("run-1")->elements)
    if (e.label == label && e.control_type != "Text") return e.number;
  ADD_FAILURE() << "not in the look: " << label;
  return 0;
}

TEST(ScreenActLinux, ActingToolsChangeTheForm) {
  Child app({TOVIX_GTK_APP});
  ASSERT_TRUE(app.wait_line("ready"));
  app.send("notes");
  ASSERT_TRUE(app.wait_line("notes"));
  auto state = make_screen_state(platform::open_screen_backend());
  ASSERT_EQ(state.start_error, "");
  auto look = look_when_readable(state, R"({"app":"tovix-gtk-app"})");
  ASSERT_TRUE(look.ok) << look.text;
  auto act = [&](std::string_view tool, std::string_view label, std::string_view more) {
    auto args = fmt::format(R"({{"app":"tovix-gtk-app","element":{}{}}})", number_of(state, label), more);
    return job(state, tool, args);
  };

  // In the background: the check box toggles and the look that follows sees it.
  auto toggled = act("screen_click", "记住我", "");
  EXPECT_TRUE(app.wait_line("toggled off")) << toggled.text;
  EXPECT_TRUE(toggled.text.starts_with("【做到了】")) << toggled.text;
  EXPECT_NE(toggled.text.find("勾选框「记住我」 = \"没勾\""), std::string::npos) << toggled.text;
  auto saved = act("screen_click", "保存", "");
  EXPECT_TRUE(app.wait_line("clicked 保存")) << saved.text;
  EXPECT_TRUE(saved.ok) << saved.text;

  struct Case {
    const char* label;
    const char* value;
    const char* line;  // what the form prints
  };
  const Case values[] = {
      {"颜色", "蓝色", "combo 蓝色"},
      {"音量", "70", "scale 70"},
      {"记住我", "勾上", "toggled on"},
  };
  for (const auto& c : values) {
    auto r = act("screen_set_value", c.label, fmt::format(R"(,"value":"{}")", c.value));
    EXPECT_TRUE(app.wait_line(c.line)) << c.label << " → " << r.text;
    EXPECT_TRUE(r.text.starts_with("【做到了】")) << c.label << " → " << r.text;
  }
  auto pay = act("screen_set_value", "颜色", R"(,"value":"立即支付")");
  EXPECT_TRUE(pay.text.starts_with("[不许做] ")) << pay.text;

  // A series of steps on the same look, one fresh look at the end.
  auto steps = job(state, "screen_click",
                   fmt::format(R"({{"app":"tovix-gtk-app","steps":[{{"do":"click","element":{}}},)"
                               R"({{"do":"set_value","element":{},"value":"55"}}]}})",
                               number_of(state, "记住我"), number_of(state, "音量")));
  EXPECT_TRUE(app.wait_line("toggled off")) << steps.text;
  EXPECT_TRUE(app.wait_line("scale 55")) << steps.text;
  EXPECT_TRUE(steps.text.starts_with("一串 2 步，都做到了：\n1. click [")) << steps.text;

  // The notes scroll through their own scroll bar.
  auto scrolled = act("screen_scroll", "备注", R"(,"direction":"down","amount":2)");
  EXPECT_TRUE(scrolled.ok) << scrolled.text;
  EXPECT_TRUE(scrolled.text.starts_with("【")) << scrolled.text;
  auto moved = app.wait_starting("scroll ");
  ASSERT_TRUE(moved) << scrolled.text;
  EXPECT_NE(*moved, "scroll 0") << scrolled.text;

  // A right click by pixels comes back with the pointer where it was.
  ASSERT_TRUE(state.backend->move_cursor({3, 4}));
  auto idle_before = state.backend->idle_millis();
  auto right = act("screen_click", "保存", R"(,"button":"right")");
  // Our own pointer input leaves the user's idle time running.
  auto idle_after = state.backend->idle_millis();
  ASSERT_TRUE(idle_before && idle_after);
  EXPECT_GE(*idle_after, *idle_before + 100) << "the click and the look after it took longer than that";
  EXPECT_TRUE(right.text.find("切到前台按像素右键点了") != std::string::npos) << right.text;
  EXPECT_EQ(state.backend->cursor(), (platform::ScreenPoint{3, 4}));
  // A click at a point of the window: the save button at its own position.
  auto snap = state.memory.find("run-1");
  ASSERT_NE(snap, nullptr);
  const UiElement* save = nullptr;
  for (auto& e : snap->elements)
    if (e.label == "保存") save = &e;
  ASSERT_NE(save, nullptr);
  auto handle = snap->handle;  // the snapshot itself is replaced by the look after each action
  auto frame = desktop_window(*state.backend, handle)->frame;
  auto at = job(state, "screen_click",
                fmt::format(R"({{"app":"tovix-gtk-app","x":{},"y":{}}})", save->left + save->width / 2 - frame.x,
                            save->top + save->height / 2 - frame.y));
  EXPECT_TRUE(app.wait_line("clicked 保存")) << at.text;
  EXPECT_EQ(state.backend->cursor(), (platform::ScreenPoint{3, 4}));

  // The user's input (xdotool's, as a person's would be) counts.
  ASSERT_EQ(std::system("xdotool mousemove 7 8"), 0);
  auto idle = state.backend->idle_millis();
  ASSERT_TRUE(idle);
  EXPECT_LT(*idle, 1500u);
  // A user who keeps moving the mouse for 4.5 s: the pixel click waits 3 s, then gives up without sending.
  ASSERT_EQ(std::system("sh -c 'for i in $(seq 45); do xdotool mousemove_relative 1 0; sleep 0.1; done' &"), 0);
  auto busy = act("screen_click", "保存", R"(,"button":"right")");
  EXPECT_EQ(busy.text, "【没做成】你正在用电脑，等你停手再操作");
  std::this_thread::sleep_for(2s);

  // The focused element is found: the button just clicked by pixels has the keyboard focus.
  auto focused = state.backend->focused_element();
  ASSERT_TRUE(focused && *focused);
  EXPECT_EQ(state.backend->read_element(*focused).name, "保存");
  // Typing in front moves the focus to the box first.
  auto typed = act("screen_type", "用户名", R"(,"text":"Q")");
  EXPECT_TRUE(app.wait_line("text 用户名 aliceQ")) << typed.text;
  EXPECT_TRUE(typed.text.starts_with("【做到了】做到了（切到前台打的）")) << typed.text;
  // More characters off the keymap than there are spare keycodes in a round, repeats among them: all in order.
  ASSERT_TRUE(type_text(*state.backend, handle, "甲乙丙丁戊己庚辛壬癸甲乙丙，好"));
  std::string last;
  while (auto line = app.wait_starting("text 用户名", 3s)) last = *line;
  EXPECT_EQ(last, "text 用户名 aliceQ甲乙丙丁戊己庚辛壬癸甲乙丙，好");
}

}  // namespace
}  // namespace tovix::screen
