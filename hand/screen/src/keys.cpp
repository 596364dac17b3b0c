#include "screen/keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "screen/guards.hpp"

namespace tovix::screen {
namespace {

using Names = std::vector<std::string_view>;

struct RefusedCombo {
  Names names;
  bool exact = false;  // matches only a pressed set of its own size
};

// Combinations that close, lock, log out, delete or throw the user's
// foreground about. The tail is what X desktops add: the virtual-terminal
// switches, the X server's kill key, the lock key and the run dialog.
const std::vector<RefusedCombo>& refused_table() {
  static const std::vector<RefusedCombo> table = [] {
    std::vector<RefusedCombo> t{
        {{"alt", "f4"}},
        {{"ctrl", "q"}},
        // Closing the tab or window in front.
        {{"ctrl", "shift", "w"}},
        {{"ctrl", "w"}},
        {{"ctrl", "f4"}},
        {{"win", "shift", "q"}},
        {{"win", "l"}},
        {{"ctrl", "alt", "delete"}},
        {{"ctrl", "alt", "backspace"}},
        {{"ctrl", "shift", "escape"}},
        {{"shift", "delete"}},
        {{"win", "r"}},
        {{"win", "x"}},
        {{"win", "d"}},
        {{"win", "m"}},
        {{"win", "tab"}},
        {{"alt", "tab"}},
        {{"alt", "escape"}},
        {{"win", "ctrl", "left"}},
        {{"win", "ctrl", "right"}},
        {{"win", "ctrl", "d"}},
        {{"win", "ctrl", "f4"}},
        {{"win"}, true},
        {{"ctrl", "escape"}},
        {{"win", "space"}},
        {{"ctrl", "space"}},
        {{"alt", "shift"}, true},
        {{"ctrl", "shift"}, true},
        {{"power"}},
        {{"sleep"}},
    };
    static constexpr std::array<std::string_view, 12> kF{"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                         "f7", "f8", "f9", "f10", "f11", "f12"};
    for (auto f : kF) t.push_back({{"ctrl", "alt", f}});
    t.push_back({{"ctrl", "alt", "l"}});
    t.push_back({{"alt", "f2"}});
    return t;
  }();
  return table;
}

constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"cmd", "ctrl"},
    {"⌘", "ctrl"},
    {"ctl", "ctrl"},
    {"⌃", "ctrl"},
    {"command", "ctrl"},
    {"control", "ctrl"},
    {"cmdorctrl", "ctrl"},
    {"commandorcontrol", "ctrl"},
    {"⊞", "win"},
    {"meta", "win"},
    {"super", "win"},
    {"windows", "win"},
    {"opt", "alt"},
    {"⌥", "alt"},
    {"menu", "alt"},
    {"option", "alt"},
    {"⇧", "shift"},
    {"esc", "escape"},
    {"⎋", "escape"},
    {"↩", "enter"},
    {"return", "enter"},
    {"del", "delete"},
    {"⌦", "delete"},
    {"forwarddelete", "delete"},
    {"⌫", "backspace"},
    {"bksp", "backspace"},
    {"⏻", "power"},
    {"pgup", "pageup"},
    {"page_up", "pageup"},
    {"pgdn", "pagedown"},
    {"page_down", "pagedown"},
    {"prtsc", "printscreen"},
    {"prtscn", "printscreen"},
    {"spacebar", "space"},
    {"arrowup", "up"},
    {"arrowdown", "down"},
    {"arrowleft", "left"},
    {"arrowright", "right"},
};

constexpr std::pair<std::string_view, std::uint16_t> kCodes[] = {
    {"backspace", 0x08}, {"tab", 0x09},    {"enter", 0x0D}, {"shift", 0x10},  {"ctrl", 0x11},     {"alt", 0x12},
    {"capslock", 0x14},  {"escape", 0x1B}, {"space", 0x20}, {"pageup", 0x21}, {"pagedown", 0x22}, {"end", 0x23},
    {"home", 0x24},      {"left", 0x25},   {"up", 0x26},    {"right", 0x27},  {"down", 0x28},     {"printscreen", 0x2C},
    {"insert", 0x2D},    {"delete", 0x2E}, {"win", 0x5B},
};

constexpr std::pair<char, std::uint16_t> kPunctuation[] = {
    {';', 0xBA}, {'=', 0xBB}, {'+', 0xBB}, {',', 0xBC},  {'-', 0xBD}, {'.', 0xBE},
    {'/', 0xBF}, {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE},
};

constexpr std::pair<std::string_view, std::string_view> kDisplays[] = {
    {"up", "↑"},
    {"down", "↓"},
    {"left", "←"},
    {"right", "→"},
    {"tab", "Tab"},
    {"end", "End"},
    {"home", "Home"},
    {"enter", "Enter"},
    {"space", "空格"},
    {"escape", "Esc"},
    {"delete", "Delete"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"backspace", "Backspace"},
};

constexpr std::string_view kModifiers[] = {"ctrl", "shift", "alt", "win"};

bool is_modifier(std::string_view name) { return std::ranges::find(kModifiers, name) != std::end(kModifiers); }

bool has(std::span<const std::string> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// 1 to 24 for "f1" … "f24" (also "f+5"); 0 otherwise.
int function_key_number(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return 0;
  auto digits = name.substr(name[1] == '+' ? 2 : 1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return ascii::is_digit(c); })) return 0;
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || n < 1 || n > 24) return 0;
  return n;
}

void add_token(KeyCombo& combo, std::string_view token) {
  auto name = canonical_key_name(token);
  if (name.empty()) return;
  if (is_modifier(name)) {
    if (!has(combo.modifiers, name)) combo.modifiers.push_back(std::move(name));
  } else {
    combo.key = std::move(name);
  }
}

bool one_scalar(std::string_view text) { return !text.empty() && utf8::count(text) == 1; }

}  // namespace

std::string canonical_key_name(std::string_view written) {
  auto name = ascii::lowered(utf8::trim(written));
  for (auto [from, to] : kAliases)
    if (name == from) return std::string(to);
  return name;
}

KeyCombo parse_key_combo(std::string_view key_text, std::span<const std::string> modifier_texts) {
  KeyCombo combo;
  for (auto& m : modifier_texts) add_token(combo, m);
  std::string token;
  for (char c : key_text) {
    if ((c == '+' || c == '-') && !utf8::trim(token).empty()) {
      add_token(combo, token);
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  if (!utf8::trim(token).empty()) add_token(combo, token);
  return combo;
}

std::optional<std::uint16_t> key_code(std::string_view name) {
  for (auto [n, code] : kCodes)
    if (name == n) return code;
  if (name.size() == 1) {
    char c = name[0];
    if (ascii::is_alpha(static_cast<unsigned char>(c))) return static_cast<std::uint16_t>(ascii::to_upper(c));
    if (ascii::is_digit(static_cast<unsigned char>(c))) return static_cast<std::uint16_t>(c);
    for (auto [p, code] : kPunctuation)
      if (c == p) return code;
    return std::nullopt;
  }
  if (int f = function_key_number(name)) return static_cast<std::uint16_t>(0x70 + f - 1);
  return std::nullopt;
}

bool is_extended_key(std::string_view name) {
  static constexpr std::string_view kExtended[] = {"up",  "down",   "left",     "right",  "home",
                                                   "end", "pageup", "pagedown", "insert", "delete"};
  return std::ranges::find(kExtended, name) != std::end(kExtended);
}

std::optional<std::string> refused_combo(const KeyCombo& combo) {
  std::set<std::string_view> pressed(combo.modifiers.begin(), combo.modifiers.end());
  if (!combo.key.empty()) pressed.insert(combo.key);
  for (auto& entry : refused_table()) {
    if (entry.exact && entry.names.size() != pressed.size()) continue;
    if (!std::ranges::all_of(entry.names, [&](std::string_view n) { return pressed.contains(n); })) continue;
    return fmt::format("{}", fmt::join(entry.names, "+"));
  }
  return std::nullopt;
}

std::string key_display(const KeyCombo& combo) {
  static constexpr std::pair<std::string_view, std::string_view> kShown[] = {
      {"ctrl", "Ctrl"}, {"alt", "Alt"}, {"shift", "Shift"}, {"win", "Win"}};
  std::vector<std::string> parts;
  for (auto [name, shown] : kShown)
    if (has(combo.modifiers, name)) parts.emplace_back(shown);
  if (!combo.key.empty()) {
    std::string shown = combo.key;
    bool found = false;
    for (auto [name, d] : kDisplays)
      if (combo.key == name) shown = d, found = true;
    if (!found && (one_scalar(combo.key) || function_key_number(combo.key))) shown = ascii::uppered(combo.key);
    parts.push_back(std::move(shown));
  }
  return fmt::format("{}", fmt::join(parts, "+"));
}

std::optional<std::string> key_input_gate(std::string_view key, std::span<const std::string> modifiers,
                                          std::string_view control_type, std::string_view label, std::string_view value,
                                          bool password) {
  if (key == "enter" || key == "space")
    if (auto hit = purchase_word_check(control_type, label, value)) return hit;
  bool chord = has(modifiers, "ctrl") || has(modifiers, "alt") || has(modifiers, "win");
  bool typing = (one_scalar(key) && !chord) || key == "space" || (key == "v" && has(modifiers, "ctrl")) ||
                (key == "insert" && has(modifiers, "shift"));
  if (typing && (password || is_secret_field_label(label)))
    return "焦点在密码 / 验证码框里，屏幕工具不往里按字、不粘贴——要登录就交还用户";
  return std::nullopt;
}

}  // namespace tovix::screen
