// The key machinery: reading combinations, key codes, refused combinations, display and the input gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.hpp"

namespace tovix::screen {
namespace {

// Names are lowercased and aliases folded: cmd and ⌘ become ctrl, super becomes win, opt becomes
// alt. Both + and - separate parts, yet each can also be the key itself, so "ctrl++" is ctrl with
// "+". A combination of modifiers alone leaves the main key empty.
TEST(ScreenKeys, ParsesCombinations) {
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    const char* main;
    // This order is the order of pressing and follows the input. The display has an order of its
    // own: shift, ctrl is still shown as Ctrl+Shift.
    std::vector<std::string> expected_modifiers;
    const char* display;
  };
  const Case cases[] = {
      {"Ctrl + Shift + S", {}, "s", {"ctrl", "shift"}, "Ctrl+Shift+S"},
      {"s", {"shift", "ctrl"}, "s", {"shift", "ctrl"}, "Ctrl+Shift+S"},  // pressed in the order written
      {"cmd+s", {}, "s", {"ctrl"}, "Ctrl+S"},
      {"Return", {}, "enter", {}, "Enter"},
      {"PgDn", {}, "pagedown", {}, "PageDown"},
      {"arrowleft", {}, "left", {}, "←"},
      {"ctrl++", {}, "+", {"ctrl"}, "Ctrl++"},
      {"-", {}, "-", {}, "-"},
      {"ctrl-minus", {}, "minus", {"ctrl"}, "Ctrl+minus"},
      {"a+b", {}, "b", {}, "B"},                           // the last main key wins
      {"ctrl+CONTROL+s", {"⌘"}, "s", {"ctrl"}, "Ctrl+S"},  // no repeated modifiers
      {"super+e", {}, "e", {"win"}, "Win+E"},
      {"Esc", {" ", "opt"}, "escape", {"alt"}, "Alt+Esc"},  // empty modifier texts skipped
      {"f5", {}, "f5", {}, "F5"},
      {"space", {"alt"}, "space", {"alt"}, "Alt+空格"},
      {"ctrl", {}, "", {"ctrl"}, "Ctrl"},
  };
  for (const auto& c : cases) {
    auto combo = parse_key_combo(c.key, c.modifiers);
    EXPECT_EQ(combo.key, c.main) << c.key;
    EXPECT_EQ(combo.modifiers, c.expected_modifiers) << c.key;
    EXPECT_EQ(key_display(combo), c.display) << c.key;
  }
}

// Function keys count up from 0x70 for f1, so f5 is 0x70 + 4 = 0x74 and f24 is 0x87; f0 and f25
// fall outside. Letters and digits use their uppercase ASCII value, and "+" and "=" share one key.
// A name can parse and still have no code, as "minus" does.
TEST(ScreenKeys, KeyCodes) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {"f12", 0x7B},
      {"f1", 0x70},
      {"f24", 0x87},
      {"f+5", 0x74},
      {"f25", std::nullopt},
      {"f0", std::nullopt},
      {"a", 'A'},
      {"z", 'Z'},
      {"7", '7'},
      {";", 0xBA},
      {"+", 0xBB},
      {"=", 0xBB},
      {"'", 0xDE},
      {"\\", 0xDC},
      {"enter", 0x0D},
      {"win", 0x5B},
      {"", std::nullopt},
      {"minus", std::nullopt},
      {"中", std::nullopt},
      {"fx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code(c.name), c.code) << c.name;
  // The arrow and Delete belong to the extended keys, while the main Enter does not.
  EXPECT_TRUE(is_extended_key("left"));
  EXPECT_TRUE(is_extended_key("delete"));
  EXPECT_FALSE(is_extended_key("enter"));
}

// Entries made of modifiers alone match only when no main key follows: alt+shift is refused,
// alt+shift+s is not. Since ctrl+shift+w also holds ctrl+w, its own entry has to come earlier in
// the table to be the one named. Matching works on the parsed form, so super+L is found as win+l.
TEST(ScreenKeys, RefusedCombinations) {
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    // No value means the combination may be pressed; otherwise this is the name of the matching
    // entry, not of what was typed.
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"ctrl+alt+f4", {}, "alt+f4"},  // the first entry in table order names the refusal
      {"alt+shift", {}, "alt+shift"},
      {"alt+shift+s", {}, std::nullopt},
      {"win", {}, "win"},
      {"win+e", {}, std::nullopt},
      {"ctrl+shift", {}, "ctrl+shift"},
      {"shift+del", {}, "shift+delete"},
      {"delete", {}, std::nullopt},
      {"q", {"control"}, "ctrl+q"},
      {"ctrl+shift+q", {}, "ctrl+q"},  // the other entries match any set that holds their names
      {"super+L", {}, "win+l"},
      {"ctrl+alt+del", {}, "ctrl+alt+delete"},
      {"⏻", {}, "power"},
      {"ctrl+alt+f1", {}, "ctrl+alt+f1"},
      {"ctrl+alt+f12", {}, "ctrl+alt+f12"},
      {"ctrl+alt+f13", {}, std::nullopt},
      {"ctrl+alt+l", {}, "ctrl+alt+l"},
      {"ctrl+alt+backspace", {}, "ctrl+alt+backspace"},
      {"alt+f2", {}, "alt+f2"},
      {"ctrl+f2", {}, std::nullopt},
      {"ctrl+s", {}, std::nullopt},
      {"alt+tab", {}, "alt+tab"},
      {"ctrl+space", {}, "ctrl+space"},
      // Closing the tab or the window in front.
      {"ctrl+w", {}, "ctrl+w"},
      {"ctrl+shift+w", {}, "ctrl+shift+w"},
      {"w", {"ctrl", "shift"}, "ctrl+shift+w"},
      {"ctrl+f4", {}, "ctrl+f4"},
      {"super+shift+q", {}, "win+shift+q"},
      {"super+q", {}, std::nullopt},
      {"shift+w", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refused_combo(parse_key_combo(c.key, c.modifiers)), c.refused) << c.key;
}

// A box is secret by its password flag or by its label, such as 验证码 or CVV. Refused there is
// whatever puts text in: characters, space, and pasting with Ctrl+V or Shift+Insert. Enter and
// Ctrl+A pass. The gate returns the bare reason, without the "[不许做]" that screen_key's reply has
// in front.
TEST(ScreenKeys, InputGate) {
  const std::string kSecret = "焦点在密码 / 验证码框里，屏幕工具不往里按字、不粘贴——要登录就交还用户";
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    const char* type;
    const char* label;
    bool password;
    bool refused;
  };
  const Case cases[] = {
      {"a", {}, "Edit", "", true, true},
      {"a", {}, "Edit", "验证码", false, true},
      {"a", {"shift"}, "Edit", "", true, true},
      {"a", {"ctrl"}, "Edit", "", true, false},  // Ctrl+A selects, it types nothing
      {"v", {"ctrl"}, "Edit", "", true, true},
      {"insert", {"shift"}, "Edit", "", true, true},
      {"space", {}, "Edit", "", true, true},
      {"中", {}, "Edit", "", true, true},
      {"enter", {}, "Edit", "", true, false},
      {"a", {}, "Edit", "用户名", false, false},
      {"1", {}, "Edit", "CVV", false, true},
      {"v", {"ctrl"}, "Edit", "Verification code", false, true},
      {"7", {}, "Edit", "动态码", false, true},
  };
  for (const auto& c : cases) {
    auto hit = key_input_gate(c.key, c.modifiers, c.type, c.label, "", c.password);
    EXPECT_EQ(hit.has_value(), c.refused) << c.key << " " << c.label;
    if (hit) {
      EXPECT_EQ(*hit, kSecret);
    }
  }
  // Enter and space would press a focused button, so on a pay button they are refused like a
  // click. Tab only moves the focus and passes.
  auto pay = key_input_gate("enter", {}, "Button", "立即支付", "", false);
  ASSERT_TRUE(pay);
  EXPECT_TRUE(pay->ends_with("屏幕工具不点——在聊天里请用户自己点")) << *pay;
  EXPECT_TRUE(key_input_gate("space", {}, "Button", "立即支付", "", false));
  EXPECT_FALSE(key_input_gate("tab", {}, "Button", "立即支付", "", false));
}

}  // namespace
}  // namespace tovix::screen
