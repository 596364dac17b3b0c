// The platform's role table and program tables as the screen tools use them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/screen.hpp"
#include "screen/guards.hpp"
#include "screen/tree.hpp"

namespace tovix::screen {
namespace {

TEST(ScreenRoles, AccessibilityRolesMapToControlTypes) {
  struct Case {
    const char* role;
    // Passed to the mapping in this same order. The named flag tells whether the element has a
    // name.
    bool editable, multi_line, named;
    const char* type;
    const char* word;
  };
  // Some roles depend on the flags. "text" is an Edit when editable, a Document when it also has
  // several lines, and plain Text otherwise. "panel" is a Group with a name and Custom without
  // one, while "entry" stays an Edit even unnamed. A role the table does not know falls back to
  // Custom instead of failing.
  const Case cases[] = {
      {"push button", false, false, true, "Button", "按钮"},
      {"toggle button", false, false, true, "Button", "按钮"},
      {"check box", false, false, true, "CheckBox", "勾选框"},
      {"radio button", false, false, true, "RadioButton", "单选钮"},
      {"combo box", false, false, true, "ComboBox", "组合框"},
      {"text", true, false, true, "Edit", "文本框"},
      {"text", true, true, true, "Document", "文本区"},
      {"text", false, false, true, "Text", "文字"},
      {"password text", true, false, true, "Edit", "文本框"},
      {"entry", true, false, false, "Edit", "文本框"},
      {"label", false, false, true, "Text", "文字"},
      {"panel", false, false, true, "Group", "组"},
      {"panel", false, false, false, "Custom", "元素"},
      {"filler", false, false, false, "Custom", "元素"},
      {"frame", false, false, true, "Window", "窗口"},
      {"dialog", false, false, true, "Window", "窗口"},
      {"page tab", false, false, true, "TabItem", "标签页"},
      {"page tab list", false, false, false, "Tab", "标签页组"},
      {"list box", false, false, true, "List", "列表"},
      {"list item", false, false, false, "ListItem", "列表项"},
      {"table cell", false, false, false, "DataItem", "行"},
      {"slider", false, false, true, "Slider", "滑块"},
      {"spin button", false, false, true, "Spinner", "步进器"},
      {"scroll bar", false, false, false, "ScrollBar", "滚动条"},
      {"tool tip", false, false, true, "ToolTip", "提示"},
      {"separator", false, false, false, "Separator", "分隔条"},
      {"menu item", false, false, true, "MenuItem", "菜单项"},
      {"link", false, false, true, "Hyperlink", "链接"},
      {"no such role", false, false, true, "Custom", "元素"},
  };
  for (const auto& c : cases) {
    auto type = platform::control_type_for_role(c.role, c.editable, c.multi_line, c.named);
    EXPECT_EQ(type, c.type) << c.role;
    // The word is what a look prints before the label, as in 按钮「保存」, so a changed word also
    // changes the expected texts of the tree tests.
    EXPECT_EQ(control_type_name(type), c.word) << c.role;
  }
}

TEST(ScreenRoles, DesktopProgramTables) {
  auto& t = platform::desktop_screen_tables();
  // Compares whole names by content; a table entry that merely contains the program name does not
  // count.
  auto in = [](const std::vector<std::string_view>& list, std::string_view s) {
    return std::ranges::find(list, s) != list.end();
  };
  // GNOME Terminal's windows belong to its server process, so that is the name to find.
  for (const char* exe : {"gnome-terminal-server", "konsole", "xterm", "tilix", "kitty"})
    EXPECT_TRUE(in(t.terminals, exe)) << exe;
  for (const char* exe : {"gnome-control-center", "systemsettings", "gparted"}) EXPECT_TRUE(in(t.system_tools, exe));
  for (const char* exe : {"nautilus", "dolphin", "thunar"}) EXPECT_TRUE(in(t.file_managers, exe)) << exe;
  // The window tests expect password_manager_check to refuse these same three programs, so
  // dropping one from the table matters beyond this test.
  for (const char* exe : {"keepassxc", "bitwarden", "seahorse"}) EXPECT_TRUE(in(t.password_managers, exe)) << exe;
  // Variants such as firefox-esr are not looked up here; is_browser is tested with them in the
  // window tests.
  for (const char* exe : {"firefox", "chromium"}) EXPECT_TRUE(in(t.browsers, exe)) << exe;
  // Every table is lower-case: the guards compare lower-cased names with them.
  for (auto* list : {&t.terminals, &t.system_tools, &t.file_managers, &t.password_managers, &t.browsers, &t.ides,
                     &t.system_programs})
    for (auto name : *list)
      EXPECT_FALSE(std::ranges::any_of(name, [](char c) { return c >= 'A' && c <= 'Z'; })) << name;
}

}  // namespace
}  // namespace tovix::screen
