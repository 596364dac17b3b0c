#pragma once
// The key machinery of screen_key and screen_type: reading a combination the
// assistant wrote, the key codes, the combinations that are never pressed,
// how a combination is shown, and the check that keeps keystrokes out of
// password and verification-code boxes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::screen {

// A main key (possibly empty) and its modifiers in the order written, without
// repeats. Canonical modifiers: ctrl, shift, alt, win (win is Super here).
struct KeyCombo {
  std::string key;
  std::vector<std::string> modifiers;
};

// A written name trimmed, lower-cased and mapped through the aliases
// (cmd → ctrl, super → win, esc → escape, …); other names unchanged.
std::string canonical_key_name(std::string_view written);

// The modifier texts' tokens first, then the key text's tokens (cut at "+"
// and "-"; "ctrl++" is ctrl and +, a lone "-" is the minus key). The last
// main key wins.
KeyCombo parse_key_combo(std::string_view key_text, std::span<const std::string> modifier_texts);

// The key's code (Windows virtual-key numbering, which the platform backends
// translate); nothing for a name without one.
std::optional<std::uint16_t> key_code(std::string_view name);
// Keys sent as extended keys: the arrows, home, end, page up and down, insert and delete.
bool is_extended_key(std::string_view name);

// The names of the first refused entry the combination's pressed set
// matches, joined with "+"; nothing when it may be pressed.
std::optional<std::string> refused_combo(const KeyCombo& combo);

// "Ctrl+Alt+Shift+Win+<key>": the modifiers present in that order, then the key's display.
std::string key_display(const KeyCombo& combo);

// The refusal for pressing `key` with `modifiers` into the described element, or nothing.
std::optional<std::string> key_input_gate(std::string_view key, std::span<const std::string> modifiers,
                                          std::string_view control_type, std::string_view label, std::string_view value,
                                          bool password);

}  // namespace tovix::screen
