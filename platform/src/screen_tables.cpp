// The program tables and the role table of the freedesktop desktops, shared
// by the Linux and the sim backend so that tests pin what the program uses.
#include <array>
#include <string_view>
#include <utility>

#include "platform/screen.hpp"

namespace tovix::platform {

const ScreenTables& desktop_screen_tables() {
  static const ScreenTables tables{
      .terminals = {"gnome-terminal-server",
                    "gnome-terminal",
                    "kgx",
                    "konsole",
                    "xterm",
                    "uxterm",
                    "tilix",
                    "kitty",
                    "alacritty",
                    "xfce4-terminal",
                    "mate-terminal",
                    "lxterminal",
                    "qterminal",
                    "terminator",
                    "wezterm-gui",
                    "foot",
                    "urxvt",
                    "rxvt",
                    "st",
                    "sakura",
                    "terminology",
                    "guake",
                    "yakuake",
                    "tabby",
                    "hyper"},
      .system_tools = {"gnome-control-center",
                       "systemsettings",
                       "gparted",
                       "gnome-disks",
                       "synaptic",
                       "gnome-system-monitor",
                       "plasma-systemmonitor",
                       "ksysguard",
                       "dconf-editor",
                       "nm-connection-editor",
                       "xfce4-settings-manager",
                       "software-properties-gtk",
                       "gnome-software",
                       "plasma-discover",
                       "pkexec",
                       "polkit-gnome-authentication-agent-1",
                       "gufw",
                       "yast2",
                       "timeshift-gtk",
                       "gnome-logs"},
      .file_managers = {"nautilus", "dolphin", "thunar", "nemo", "caja", "pcmanfm", "pcmanfm-qt"},
      .password_managers = {"keepass", "keepassxc", "keepass2", "1password", "bitwarden", "lastpass", "dashlane",
                            "seahorse", "gnome-keyring-prompt", "kwalletmanager5", "kwalletmanager", "enpass",
                            "gcr-prompter"},
      .browsers = {"chrome", "google-chrome", "msedge", "microsoft-edge", "firefox", "librewolf", "brave", "opera",
                   "vivaldi", "arc", "chromium", "epiphany", "falkon", "qutebrowser", "qqbrowser", "360se",
                   "sogouexplorer"},
      .ides = {"code",    "code - insiders", "code-insiders", "codium", "cursor",   "windsurf", "zed",
               "zeditor", "devenv",          "studio64",      "studio", "idea64",   "idea",     "pycharm64",
               "pycharm", "clion",           "goland",        "rider",  "webstorm", "phpstorm", "rubymine"},
      .system_programs = {"gnome-shell", "plasmashell", "xfdesktop", "xfce4-panel", "lxpanel", "tint2", "polybar",
                          "ibus-ui-gtk3", "ibus-extension-gtk3", "fcitx5", "fcitx"},
      .driver_name = "AT-SPI2",
      .driver_ok_line = "屏幕驱动：AT-SPI2（系统辅助功能）能用",
  };
  return tables;
}

std::string_view control_type_for_role(std::string_view role, bool editable, bool multi_line, bool named) {
  if (role == "text") return editable ? (multi_line ? "Document" : "Edit") : "Text";
  if (role == "panel") return named ? "Group" : "Custom";
  if (role == "filler") return named ? "Pane" : "Custom";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 60> kRoles{{
      {"push button", "Button"},
      {"toggle button", "Button"},
      {"push button menu", "SplitButton"},
      {"check box", "CheckBox"},
      {"combo box", "ComboBox"},
      {"entry", "Edit"},
      {"password text", "Edit"},
      {"editbar", "Edit"},
      {"document frame", "Document"},
      {"document web", "Document"},
      {"document text", "Document"},
      {"document email", "Document"},
      {"link", "Hyperlink"},
      {"list item", "ListItem"},
      {"menu item", "MenuItem"},
      {"check menu item", "MenuItem"},
      {"radio menu item", "MenuItem"},
      {"tearoff menu item", "MenuItem"},
      {"radio button", "RadioButton"},
      {"slider", "Slider"},
      {"spin button", "Spinner"},
      {"page tab", "TabItem"},
      {"page tab list", "Tab"},
      {"tree item", "TreeItem"},
      {"tree", "Tree"},
      {"tree table", "Tree"},
      {"table row", "DataItem"},
      {"table cell", "DataItem"},
      {"column header", "HeaderItem"},
      {"row header", "HeaderItem"},
      {"table column header", "HeaderItem"},
      {"table row header", "HeaderItem"},
      {"header", "Header"},
      {"list", "List"},
      {"list box", "List"},
      {"menu", "Menu"},
      {"popup menu", "Menu"},
      {"menu bar", "MenuBar"},
      {"status bar", "StatusBar"},
      {"tool bar", "ToolBar"},
      {"grouping", "Group"},
      {"form", "Group"},
      {"section", "Group"},
      {"table", "Table"},
      {"frame", "Window"},
      {"window", "Window"},
      {"dialog", "Window"},
      {"alert", "Window"},
      {"file chooser", "Window"},
      {"scroll pane", "Pane"},
      {"viewport", "Pane"},
      {"split pane", "Pane"},
      {"layered pane", "Pane"},
      {"calendar", "Calendar"},
      {"image", "Image"},
      {"icon", "Image"},
      {"progress bar", "ProgressBar"},
      {"label", "Text"},
      {"static", "Text"},
      {"scroll bar", "ScrollBar"},
  }};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMore{{
      {"tool tip", "ToolTip"},
      {"separator", "Separator"},
      {"caption", "Text"},
  }};
  for (auto& [name, type] : kRoles)
    if (name == role) return type;
  for (auto& [name, type] : kMore)
    if (name == role) return type;
  return "Custom";
}

}  // namespace tovix::platform
