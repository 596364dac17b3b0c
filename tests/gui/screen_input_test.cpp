// Keys and typing on the real desktop stack (Xvfb, openbox, AT-SPI2): the
// GTK form of tests/peers/gtk_app prints what reached it, and the refusals
// leave it untouched.
#include <gtest/gtest.h>

#include <string>

#include "platform/idle.hpp"
#include "platform/screen.hpp"
#include "screen/actions.hpp"
#include "screen/screen.hpp"
#include "screen_gui.hpp"

namespace tovix::screen {
namespace {

TEST(ScreenInputLinux, KeysAndTypingReachTheForm) {
  Child app({TOVIX_GTK_APP});
  ASSERT_TRUE(app.wait_line("ready"));
  auto state = make_screen_state(platform::open_screen_backend());
  ASSERT_EQ(state.start_error, "");
  auto look = look_when_readable(state, R"({"app":"tovix-gtk-app"})");
  ASSERT_TRUE(look.ok) << look.text;
  ASSERT_NE(look.text.find("[5] 文本框「用户名」"), std::string::npos) << look.text;
  auto handle = state.memory.find("run-1")->handle;

  // Select the user name and type over it: CJK and Latin, the CJK through the spare keycode.
  auto select = job(state, "screen_key", R"({"app":"tovix-gtk-app","key":"ctrl+a","element":5})");
  EXPECT_TRUE(select.text.starts_with("【")) << select.text;
  EXPECT_FALSE(select.text.starts_with("【没做成】")) << select.text;
  auto before = platform::monotonic_millis();
  ASSERT_TRUE(type_text(*state.backend, handle, "张三 Bob!"));
  EXPECT_TRUE(app.wait_line("text 用户名 张三 Bob!"));
  // The typing is noted as ours, so the updater's idle rule does not take it for the user.
  EXPECT_GE(platform::last_synthetic_input(), before);
  EXPECT_EQ(platform::user_idle_millis(), platform::kIdleUnknown);
  // Focusing an entry selects its text, so the caret goes to the end first.
  ASSERT_TRUE(job(state, "screen_key", R"({"app":"tovix-gtk-app","key":"end","element":5})").ok);
  auto erase = job(state, "screen_key", R"({"app":"tovix-gtk-app","key":"BackSpace"})");
  EXPECT_TRUE(app.wait_line("text 用户名 张三 Bob")) << erase.text;

  // Refusals send nothing: the next change the form prints is the one typed after them.
  struct Case {
    const char* args;
    const char* starts;
  };
  const Case refused[] = {
      {R"({"app":"tovix-gtk-app","key":"a","element":7})", "[不许做] 焦点在密码 / 验证码框里"},
      {R"({"app":"tovix-gtk-app","key":"v","modifiers":["ctrl"],"element":9})", "[不许做] 焦点在密码 / 验证码框里"},
      {R"({"app":"tovix-gtk-app","key":"enter","element":20})", "[不许做] 「立即支付」像是付钱"},
      {R"({"app":"tovix-gtk-app","key":"ctrl+alt+backspace"})", "[不许做] 这个组合键（ctrl+alt+backspace）"},
      {R"({"app":"tovix-gtk-app","key":"alt+f4"})", "[不许做] 这个组合键（alt+f4）"},
  };
  for (const auto& c : refused) {
    auto r = job(state, "screen_key", c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_TRUE(r.text.starts_with(c.starts)) << c.args << " → " << r.text;
  }
  ASSERT_TRUE(job(state, "screen_key", R"({"app":"tovix-gtk-app","key":"end","element":5})").ok);
  ASSERT_TRUE(type_text(*state.backend, handle, "x"));
  EXPECT_TRUE(app.wait_line("text 用户名 张三 Bobx"));
  EXPECT_TRUE(state.backend->window_exists(handle));  // Alt+F4 was not pressed

  // screen_type: in the background when the box is to be replaced, typed in front otherwise.
  auto set = job(state, "screen_type", R"({"app":"tovix-gtk-app","text":"李四","element":5,"replace":true})");
  EXPECT_TRUE(app.wait_line("text 用户名 李四")) << set.text;
  EXPECT_TRUE(set.text.starts_with("【做到了】")) << set.text;
  // Nothing goes into a code box, however short.
  auto typed = job(state, "screen_type", R"({"app":"tovix-gtk-app","text":"123","element":9})");
  EXPECT_FALSE(typed.ok);
  EXPECT_NE(typed.text.find("像是要密码或验证码，我不填"), std::string::npos) << typed.text;
  auto secret = job(state, "screen_type", R"({"app":"tovix-gtk-app","text":"abc","element":7})");
  EXPECT_EQ(secret.text, "[不许做] 那是密码框，我不填密码——要登录就交还用户");
}

}  // namespace
}  // namespace tovix::screen
