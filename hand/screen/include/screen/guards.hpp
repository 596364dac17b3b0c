#pragma once
// The safety guards of the screen tools: pure functions of the target app,
// the element and the text, over fixed tables and patterns. A refusal begins
// with "[不许做]" and is final; an escalation begins with "[要你批准]" and
// passes only on a call the user approved.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::screen {

// True when the window shows one of this program's own pages: a browser
// whose title names Tovix, or whose address bar holds an own host.
bool check_target_window(std::string_view exe, std::string_view title, std::span<const std::string> values,
                         std::span<const std::string> own_hosts);

enum class ActionKind { keys = 0, typing = 1, pointer = 2 };

// The application gate: nothing (allowed), or the refusal or escalation text.
std::optional<std::string> app_category_lists(std::string_view app_name, std::string_view exe, bool approved,
                                              std::string_view description, std::string_view probe, ActionKind kind);

// A reason when the element reads like paying, ordering or approving.
std::optional<std::string> purchase_word_check(std::string_view control_type, std::string_view label,
                                               std::string_view value);

struct PointElement {
  std::string control_type;
  std::string label;
  std::string value;
};
// The elements under a point, innermost first; stops at a window, document or pane.
std::optional<std::string> point_purchase_check(std::span<const PointElement> elements);

// A reason when the text must not be typed into the target.
std::optional<std::string> typed_text_guard(std::string_view text, bool password_target, std::string_view label);

bool is_secret_field_label(std::string_view label);

// The texts the guards also read a text as: compatibility forms folded (full-
// width letters), invisible format characters dropped (zero-width spaces and
// joiners) and Cyrillic or Greek look-alikes of Latin letters made Latin.
// Empty when that reading equals the text.
std::string folded_reading(std::string_view text);

}  // namespace tovix::screen
