#pragma once
// A window read as a numbered element tree (a snapshot), its text form, the
// memory of the last snapshot of each conversation, and the look that
// follows every action.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/error.hpp"
#include "platform/screen.hpp"
#include "screen/args.hpp"
#include "screen/windows.hpp"

namespace tovix::screen {

struct UiElement {
  std::string control_type;  // "Button", "Edit", … "Custom"
  std::string label;
  std::string value;
  std::uint32_t number = 0;  // 1-based, in walk order
  std::uint32_t depth = 0;   // listed ancestors
  bool has_area = false;
  bool enabled = true;
  bool is_password = false;
  platform::ElementRef element;
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct LookSnapshot {
  std::string id;  // 4 lower-case hex digits
  std::string app_name;
  std::string exe;
  std::string title;
  std::vector<UiElement> elements;
  std::uint64_t handle = 0;
  std::uint32_t pid = 0;
  std::size_t element_count = 0;
  std::uint64_t tree_hash = 0;
  bool complete = true;
};

// Limits of one walk.
struct WalkLimits {
  std::size_t visited = 4000;
  std::size_t listed = 800;
  std::chrono::milliseconds time = std::chrono::seconds(8);
};

// SipHash-1-3 with zero keys.
std::uint64_t siphash13(std::string_view bytes);

std::string_view control_type_name(std::string_view control_type);  // role word: "按钮", … "元素"
std::string format_element_line(const UiElement& e);

struct LookHeader {
  std::string app_name;
  std::string exe;
  std::uint64_t handle = 0;
  std::string title;
  std::optional<std::string> id;
  std::size_t element_count = 0;
  bool complete = true;
  bool on_current_desktop = true;
};
std::string render_look_text(const LookHeader& header, std::span<const UiElement> elements, std::size_t max_lines);

// Memory of the last snapshot of each run, oldest first, at most 8.
class SnapshotMemory {
 public:
  LookSnapshot* find(std::string_view run);
  void remember(std::string run, LookSnapshot snapshot);
  void forget(std::string_view run);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  const LookSnapshot* newest() const { return entries_.empty() ? nullptr : &entries_.back().second; }

 private:
  std::vector<std::pair<std::string, LookSnapshot>> entries_;
};

std::string snapshot_tree_text(const LookSnapshot& snapshot, std::string_view query, std::size_t max_lines);

// What reading a window needs besides the window.
struct SnapshotContext {
  platform::ScreenBackend& backend;
  std::vector<std::string> own_hosts;
  WalkLimits limits;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::uint16_t()> draw_id;
};
Result<LookSnapshot> take_snapshot(SnapshotContext& ctx, const AppWindow& window);

// The difference of two element lists: "新出现：…" and "不见了：…" with "\n\n"
// after them, or empty.
std::string diff_text(std::span<const UiElement> before, std::span<const UiElement> after);

// The snapshot the action of a call applies to, or the failure text.
Result<LookSnapshot*> snapshot_for_action(SnapshotMemory& memory, platform::ScreenBackend& backend,
                                          std::string_view run, const boost::json::object& args);
// No element (absent), the element, or the failure text.
Result<const UiElement*> element_by_number(const LookSnapshot& snapshot, const boost::json::object& args);

}  // namespace tovix::screen
