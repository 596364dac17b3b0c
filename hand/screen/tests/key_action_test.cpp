// screen_key over the sim desktop: what reaches the window, in which order, and what is refused before anything is
// sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/actions.hpp"
#include "sim_fixture.hpp"

namespace tovix::screen {
namespace {

using Input = std::vector<std::string>;

// A form in an app that is not in front: a name box, a pay button, a password box.
struct Form : testing::SimScreen {
  // Window 7 is in front, so input for window 42 needs an activation first. Elements are numbered
  // from 1: name box 2, pay button 3, password box 4. The closing look stores the snapshot those
  // numbers refer to. The check is an EXPECT because gtest's ASSERT macros can't be used in a
  // constructor.
  explicit Form(std::string exe = "gedit") {
    add_window(7, 70, "other", "别的程序", "别的").foreground = true;
    add_window(42, 9, exe, "表单", "登录");
    auto& t = desktop->trees[42];
    t.nodes = {testing::node("Window", "登录", {1, 2, 3}), testing::node("Edit", "用户名"),
               testing::node("Button", "立即支付"), testing::node("Edit", "")};
    t.nodes[3].facts.password = true;
    EXPECT_TRUE(run("screen_look", R"({"app":"表单"})").ok);
  }
  // The run must be the one the constructor looked with. The arguments name no app, and the keys
  // still go to window 42, the one that run has seen.
  link::ScreenReply key(std::string_view args, bool approved = false) {
    return run("screen_key", args, "run-1", approved);
  }
};

// Modifiers go down in the order written and come up in reverse around the main key: shift, ctrl,
// s gives 0x10, 0x11, 0x53 down, then 0x53, 0x11, 0x10 up. The 5 in a modifier list is skipped,
// and modifiers given as a plain string are ignored, so PgDn goes out alone.
TEST(ScreenKeyAction, PressesIntoTheWindowBroughtToFront) {
  struct Case {
    const char* args;
    Input input;
  };
  const Case cases[] = {
      {R"({"key":"Ctrl + Shift + S"})",
       {"activate 42", "down 0x11", "down 0x10", "down 0x53", "up 0x53", "up 0x10", "up 0x11"}},
      {R"({"key":"s","modifiers":["shift",5,"ctrl"]})",
       {"activate 42", "down 0x10", "down 0x11", "down 0x53", "up 0x53", "up 0x11", "up 0x10"}},
      {R"({"key":"PgDn","modifiers":"ctrl"})", {"activate 42", "down 0x22", "up 0x22"}},
      {R"({"key":"ctrl+a","element":4})", {"activate 42", "down 0x11", "down 0x41", "up 0x41", "up 0x11"}},
      {R"({"key":"enter","element":2})", {"activate 42", "down 0x0d", "up 0x0d"}},
  };
  for (const auto& c : cases) {
    Form f;
    auto r = f.key(c.args);
    EXPECT_EQ(f.desktop->input, c.input) << c.args;
    // The tree is the same after the keys as before, so the reply can only say that they were
    // pressed, not that they worked.
    EXPECT_TRUE(r.text.starts_with("【没看到变化】按了 ")) << c.args << " → " << r.text;
    EXPECT_TRUE(f.desktop->windows[1].foreground);
  }
  Form f;
  f.desktop->trees[42].nodes[1].facts.value = "张三";  // the window changes: the fresh look confirms the keys
  auto r = f.key(R"({"key":"Ctrl + Shift + S"})");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.text.starts_with("【做到了】按了 Ctrl+Shift+S")) << r.text;
}

// The recorded input shows how far a call got. Refused combinations, named elements and a busy
// user stop it before activation. The focus is checked only once the window is in front, so that
// row has the activation in its log but no key.
TEST(ScreenKeyAction, RefusesBeforeSending) {
  const std::string kSecret = "[不许做] 焦点在密码 / 验证码框里，屏幕工具不往里按字、不粘贴——要登录就交还用户";
  struct Case {
    const char* args;
    std::string text;
    Input input;  // what was sent before the refusal
    // An index into the node list, counted from 0, so 3 is the password box that the arguments
    // would call element 4.
    std::optional<std::size_t> focused = std::nullopt;
    std::uint64_t idle_ms = 60'000;
    bool refuse_activation = false;
  };
  const Case cases[] = {
      {R"({"key":"ctrl+alt+f4"})",
       "[不许做] 这个组合键（alt+f4）会关掉、锁屏、注销、删东西或打乱用户的前台，屏幕工具不按",
       {}},
      {R"({"key":"ctrl+alt+f2"})",
       "[不许做] 这个组合键（ctrl+alt+f2）会关掉、锁屏、注销、删东西或打乱用户的前台，屏幕工具不按",
       {}},
      {R"({"key":"ctrl+shift"})",
       "[不许做] 这个组合键（ctrl+shift）会关掉、锁屏、注销、删东西或打乱用户的前台，屏幕工具不按",
       {}},
      {R"({"key":"ctrl"})", "认不出这个键：ctrl", {}},
      {R"({"key":"f25"})", "认不出这个键：f25", {}},
      {R"({"key":"a","element":9})", "快照里没有 [9]，再 screen_look 一次", {}},
      {R"({"key":"enter","element":3})",
       "[不许做] 「立即支付」像是付钱、下单或批准的按钮，屏幕工具不点——在聊天里请用户自己点",
       {}},
      {R"({"key":"a","element":4})", kSecret, {}},
      {R"({"key":"v","modifiers":["ctrl"],"element":4})", kSecret, {}},
      // The focus sits in the password box although the call named no element.
      {R"({"key":"x"})", kSecret, {"activate 42"}, 3},
      {R"({"key":"a"})", "【没做成】你正在用电脑，等你停手再操作", {}, std::nullopt, 500},
      {R"({"key":"a"})",
       "【没做成】切不到这个窗口前面，按不了键——请用户把它点到前面再试",
       {"activate 42"},
       std::nullopt,
       60'000,
       true},
  };
  for (const auto& c : cases) {
    Form f;
    f.desktop->focused = c.focused;
    f.desktop->idle_ms = c.idle_ms;
    f.desktop->activation_refused = c.refuse_activation;
    auto r = f.key(c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.text, c.text) << c.args;
    EXPECT_EQ(f.desktop->input, c.input) << c.args;
  }
}

// The same key is judged by the program: in nautilus Delete waits for approval and sends nothing
// until then, while in gedit it is pressed at once.
TEST(ScreenKeyAction, DeleteInAFileManagerWaitsForApproval) {
  Form files("nautilus");
  auto asked = files.key(R"({"key":"del"})");
  EXPECT_EQ(asked.text, "[要你批准] 删除选中的文件（Delete）：在「登录」里按 Delete");
  EXPECT_TRUE(files.desktop->input.empty());
  auto pressed = files.key(R"({"key":"del"})", true);
  EXPECT_EQ(files.desktop->input, (Input{"activate 42", "down 0x2e", "up 0x2e"})) << pressed.text;
  Form editor;
  editor.key(R"({"key":"del"})");
  EXPECT_EQ(editor.desktop->input, (Input{"activate 42", "down 0x2e", "up 0x2e"}));
  // Approval lifts the question asked about Delete, but not the ban on a refused combination.
  EXPECT_TRUE(files.key(R"({"key":"shift+del"})", true).text.starts_with("[不许做] 这个组合键（shift+delete）"));
}

// Each line break, \n or \r\n, becomes a press of Enter, and empty pieces send no text. So "\n\n"
// gives two Enters and nothing else, and "你好\n" has no empty text after its Enter.
TEST(ScreenKeyAction, TypeTextBreaksLinesIntoEnter) {
  struct Case {
    const char* text;
    Input input;
  };
  const Case cases[] = {
      {"a\r\nb", {"text a", "down 0x0d", "up 0x0d", "text b"}},
      {"你好\n", {"text 你好", "down 0x0d", "up 0x0d"}},
      {"\n\n", {"down 0x0d", "up 0x0d", "down 0x0d", "up 0x0d"}},
      {"a\r", {"text a\r"}},  // a last line keeps its carriage return
      {"😀x", {"text 😀x"}},
  };
  for (const auto& c : cases) {
    Form f;
    f.desktop->windows[1].foreground = true;
    EXPECT_TRUE(type_text(*f.state.backend, 42, c.text)) << c.text;
    EXPECT_EQ(f.desktop->input, c.input) << c.text;
  }
  // type_text does not activate the window itself. If the target is not in front it returns false
  // and sends nothing, so callers must bring it forward first.
  Form behind;
  EXPECT_FALSE(type_text(*behind.state.backend, 42, "a"));
  EXPECT_TRUE(behind.desktop->input.empty());
}

// A value is set in the background if the box is settable and either empty or to be replaced;
// otherwise the text is typed in front. Replacing by typing selects all with Ctrl+A first. The sim
// does not model that selection and appends, which is why the fourth row ends with "alice张三".
TEST(ScreenTypeAction, BackgroundFirstThenTypedInFront) {
  struct Case {
    const char* args;
    const char* value;  // the name box's text before
    bool settable;
    bool takes_keys;
    const char* starts;
    Input input;
    const char* value_after;
  };
  const Case cases[] = {
      {R"({"text":"张三","element":2})", "", true, true, "【做到了】", {"set 张三"}, "张三"},
      // A box that holds text is typed into unless it is to be replaced.
      {R"({"text":"张三","element":2})",
       "alice",
       true,
       true,
       "【做到了】做到了（切到前台打的）",
       {"activate 42", "text 张三"},
       "alice张三"},
      {R"({"text":"张三","element":2,"replace":"true"})", "alice", true, true, "【做到了】", {"set 张三"}, "张三"},
      {R"({"text":"张三","element":2,"replace":true})",
       "alice",
       false,
       true,
       "【做到了】做到了（切到前台打的）",
       {"activate 42", "down 0x11", "down 0x41", "up 0x41", "up 0x11", "text 张三"},
       "alice张三"},
      {R"({"text":"a\nb 😀","element":2})",
       "",
       false,
       true,
       "【做到了】做到了（切到前台打的）",
       {"activate 42", "text a", "down 0x0d", "up 0x0d", "text b 😀"},
       "ab 😀"},
      {R"({"text":"  ","element":2})",
       "",
       false,
       true,
       "【做到了】做到了（切到前台打的）",
       {"activate 42", "text   "},
       "  "},
      {R"({"text":"张三","element":2})",
       "",
       false,
       false,
       "【没做成】一个字都没打进去，这个框不收模拟按键——改用 screen_set_value 给它设值",
       {"activate 42", "text 张三"},
       ""},
  };
  for (const auto& c : cases) {
    Form f;
    auto& box = f.desktop->trees[42].nodes[1];
    // This value is newer than the snapshot from the constructor, which saw an empty box. The
    // second row passes only if the tool goes by the live text, as the old one would allow setting
    // the value.
    box.facts.value = c.value;
    box.settable = c.settable;
    box.takes_keys = c.takes_keys;
    auto r = f.run("screen_type", c.args);
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.args << " → " << r.text;
    EXPECT_EQ(f.desktop->input, c.input) << c.args;
    EXPECT_EQ(box.facts.value, c.value_after) << c.args;
  }
}

// Without an element the focus decides, and it counts only while the target window is in front.
// Index 1 is the name box, yet the last row is refused because window 7 has the foreground.
TEST(ScreenTypeAction, RefusalsAndMissingTargets) {
  struct Case {
    const char* args;
    const char* text;
    std::optional<std::size_t> focused = std::nullopt;
    bool window_in_front = false;
  };
  const Case cases[] = {
      {R"({"element":2})", "要填什么字？"},
      {R"({"text":"","element":2})", "要填什么字？"},
      {R"({"text":5,"element":2})", "要填什么字？"},
      {R"({"text":"hunter2","element":4})", "[不许做] 那是密码框，我不填密码——要登录就交还用户"},
      {R"({"text":"hunter2"})", "[不许做] 那是密码框，我不填密码——要登录就交还用户", 3, true},
      {R"({"text":"你好"})", "现在没有焦点，给个 element"},
      {R"({"text":"你好"})", "现在的焦点不在「登录」里，给个 element（screen_look 的编号）", 1},
  };
  for (const auto& c : cases) {
    Form f;
    f.desktop->focused = c.focused;
    f.desktop->windows[0].foreground = !c.window_in_front;
    f.desktop->windows[1].foreground = c.window_in_front;
    auto r = f.run("screen_type", c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.text, c.text) << c.args;
    // Not even an activation may be logged: these calls are turned down before the user's
    // foreground changes.
    EXPECT_TRUE(f.desktop->input.empty()) << c.args;
  }
}

}  // namespace
}  // namespace tovix::screen
