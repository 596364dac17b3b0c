/*
 * Answers the screen interface from an in-memory SimDesktop: queries read its fields, while
 * operations change them and append a line of text to its input log. An element reference carries
 * just a window handle and a node index, and is looked up again in the desktop's trees at each
 * use, so edits to the desktop show through references handed out earlier. Many queries also raise
 * a call counter. Nothing here takes a lock, so backend calls and edits to the shared desktop must
 * not overlap between threads.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/screen_sim.hpp"

namespace tovix::platform {

namespace {

// An index instead of a pointer, so a reference survives growth of the node list. Reordering the
// nodes makes it name another one. Node 0 is the root of the window's tree.
struct SimElement : ScreenElement {
  std::uint64_t window = 0;
  std::size_t node = 0;
};

class SimScreen : public ScreenBackend {
 public:
  explicit SimScreen(std::shared_ptr<SimDesktop> desktop) : d_(std::move(desktop)) {}

  // The comma operator runs count() first and then returns the right-hand value; the one-line
  // queries below use the same form.
  std::string start_error() override { return count(), d_->start_error; }
  std::optional<std::string> probe_accessibility() override { return count(), d_->probe_error; }
  int monitor_count() override { return count(), d_->monitors; }
  ScreenFrame primary_monitor() override { return count(), d_->primary; }
  // This read and session_notes leave the call counter alone.
  bool session_locked() override { return d_->locked; }
  std::vector<std::string> session_notes() override { return d_->notes; }
  std::vector<DesktopWindow> list_windows() override { return count(), d_->windows; }
  bool window_exists(std::uint64_t handle) override {
    count();
    return std::ranges::any_of(d_->windows, [&](const DesktopWindow& w) { return w.handle == handle; });
  }
  // Gives an empty string for an unknown handle, which a caller can't tell from a window with an
  // empty title.
  std::string window_title(std::uint64_t handle) override {
    count();
    for (auto& w : d_->windows)
      if (w.handle == handle) return w.title;
    return {};
  }
  std::uint32_t own_pid() override { return d_->own_pid; }
  std::optional<std::uint64_t> process_start(std::uint32_t pid) override {
    count();
    auto it = d_->processes.find(pid);
    if (it == d_->processes.end()) return std::nullopt;
    return it->second.start;
  }
  // The second argument is ignored, so the names depend on the pid alone. An unknown pid still
  // raises name_reads and gives empty names.
  ProcessNames process_names(std::uint32_t pid, std::uint64_t) override {
    count();
    ++d_->name_reads;
    auto it = d_->processes.find(pid);
    return it == d_->processes.end() ? ProcessNames{} : it->second.names;
  }
  Result<ElementRef> window_element(const DesktopWindow& window) override {
    count();
    auto it = d_->trees.find(window.handle);
    if (it == d_->trees.end() || it->second.nodes.empty())
      return std::unexpected(Error{.code = "no_element", .message = "这个窗口没有辅助功能元素"});
    auto e = std::make_shared<SimElement>();
    // node keeps its default of 0, which makes this the root; the check above guarantees that a
    // root exists.
    e->window = window.handle;
    return e;
  }
  void begin_walk(const ElementRef&) override { count(); }
  ElementFacts read_element(const ElementRef& element) override {
    count();
    auto* node = find(element);
    // This call has no way to report an error, so a node that is missing or gone reads as a bare
    // "Custom" element.
    if (!node || node->gone) return ElementFacts{.control_type = "Custom"};
    return node->facts;
  }
  std::vector<ElementRef> children(const ElementRef& element) override {
    count();
    auto* node = find(element);
    std::vector<ElementRef> out;
    if (!node || node->gone) return out;
    // The static cast is sound because find() returned a node, which it does only after a
    // dynamic_cast to SimElement succeeded.
    auto& self = static_cast<const SimElement&>(*element);
    // Indices are passed on unchecked and children marked gone are still listed; read_element then
    // gives the "Custom" placeholder for them.
    for (auto index : node->children) {
      auto e = std::make_shared<SimElement>();
      e->window = self.window;
      e->node = index;
      out.push_back(std::move(e));
    }
    return out;
  }

  std::optional<std::uint64_t> idle_millis() override { return d_->idle_ms; }
  bool is_foreground(std::uint64_t handle) override {
    auto* w = window(handle);
    return w && w->foreground;
  }
  // A refused activation still logs the attempt and restores the window from minimised, but moves
  // no foreground flag. It then returns true only if the window was in front already. With window
  // 1 in front, activating 2 clears the flag on 1 and sets it on 2.
  bool activate_window(std::uint64_t handle) override {
    auto* target = window(handle);
    if (!target) return false;
    d_->input.push_back(fmt::format("activate {}", handle));
    target->minimised = false;
    if (!d_->activation_refused)
      for (auto& w : d_->windows) w.foreground = w.handle == handle;
    return target->foreground;
  }
  // Logs nothing unless the window is in front. Modifiers go down in the given order and come up
  // in reverse, around the key: key 0x53 with modifiers 0x11, 0x10 logs down 0x11, 0x10, 0x53,
  // then up 0x53, 0x10, 0x11.
  bool send_key_combo(std::uint64_t handle, std::uint16_t key, std::span<const std::uint16_t> modifiers) override {
    if (!is_foreground(handle)) return false;
    for (auto m : modifiers) d_->input.push_back(fmt::format("down {:#04x}", m));
    d_->input.push_back(fmt::format("down {:#04x}", key));
    d_->input.push_back(fmt::format("up {:#04x}", key));
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) d_->input.push_back(fmt::format("up {:#04x}", *m));
    return true;
  }
  bool type_line(std::uint64_t handle, std::string_view line) override {
    if (!is_foreground(handle)) return false;
    // The line is logged and the call succeeds even when no focused node takes keys; only the
    // node's value depends on that. A value "ab" and a line "cd" give "abcd", and an absent value
    // counts as empty.
    d_->input.push_back(fmt::format("text {}", line));
    if (auto* node = focused_node(handle); node && node->takes_keys)
      node->facts.value = node->facts.value.value_or("") + std::string(line);
    return true;
  }
  // Replaces the whole value, where type_line appends, and doesn't need the window in front. A
  // refusal leaves no log entry.
  bool set_text(const ElementRef& element, std::string_view text) override {
    auto* node = find_mutable(element);
    if (!node || node->gone || !node->settable) return false;
    node->facts.value = std::string(text);
    d_->input.push_back(fmt::format("set {}", text));
    return true;
  }
  // The desktop stores the focus as a node index without a window, so the index is paired with the
  // first foreground window. With no window in front there is no focused element.
  std::optional<ElementRef> focused_element() override {
    if (!d_->focused) return std::nullopt;
    for (auto& w : d_->windows)
      if (w.foreground) {
        auto e = std::make_shared<SimElement>();
        e->window = w.handle;
        e->node = *d_->focused;
        return e;
      }
    return std::nullopt;
  }
  bool focus_element(const ElementRef& element) override {
    auto* e = dynamic_cast<const SimElement*>(element.get());
    if (!e || !find(element)) return false;
    d_->focused = e->node;
    return true;
  }

  ElementPatterns patterns(const ElementRef& element) override {
    auto* node = find(element);
    return node && !node->gone ? node->patterns : ElementPatterns{};
  }
  Status toggle(const ElementRef& element) override {
    // State 1 becomes 0, and any other state becomes 1.
    return operate(element, "toggle", [](SimNode& n) { n.facts.toggle = n.facts.toggle == 1 ? 0 : 1; });
  }
  Status invoke(const ElementRef& element) override {
    return operate(element, "invoke", [](SimNode&) {});
  }
  Status select_item(const ElementRef& element) override {
    // Sets the flag on this node alone; siblings that were selected stay selected.
    return operate(element, "select", [](SimNode& n) { n.selected = true; });
  }
  std::optional<bool> item_selected(const ElementRef& element) override {
    auto* node = find(element);
    if (!node || node->gone) return std::nullopt;
    return node->selected;
  }
  std::optional<bool> expanded(const ElementRef& element) override {
    auto* node = find(element);
    // nullopt covers both a node that is gone and one that has no open or closed state.
    return node && !node->gone ? node->open : std::nullopt;
  }
  Status expand(const ElementRef& element, bool open) override {
    return operate(element, open ? "expand" : "collapse", [&](SimNode& n) { n.open = open; });
  }
  std::optional<std::string> default_action(const ElementRef& element) override {
    auto* node = find(element);
    if (!node || node->gone) return std::nullopt;
    return node->action;
  }
  Status do_default_action(const ElementRef& element) override {
    return operate(element, "do", [](SimNode&) {});
  }
  std::optional<double> range_value(const ElementRef& element) override {
    auto* node = find(element);
    if (!node || node->gone || !node->patterns.range_value) return std::nullopt;
    return node->range;
  }
  Status set_range_value(const ElementRef& element, double value) override {
    return operate(element, fmt::format("range {}", value), [&](SimNode& n) {
      n.range = value;
      // The text value follows the number, so read_element reports the new setting as well: 0.5 is
      // stored as the text "0.5".
      n.facts.value = fmt::format("{}", value);
    });
  }
  Status scroll_step(const ElementRef& element, bool vertical, bool back) override {
    auto word = std::string(vertical ? (back ? "up" : "down") : (back ? "left" : "right"));
    return operate(element, "scroll " + word, [](SimNode&) {});
  }
  // Nodes keep no link upwards, so this scans the tree for the first node that lists the element
  // as a child. A root that no node lists gives nullopt.
  std::optional<ElementRef> parent(const ElementRef& element) override {
    auto* e = dynamic_cast<const SimElement*>(element.get());
    if (!e) return std::nullopt;
    auto it = d_->trees.find(e->window);
    if (it == d_->trees.end()) return std::nullopt;
    for (std::size_t i = 0; i < it->second.nodes.size(); ++i)
      if (std::ranges::find(it->second.nodes[i].children, e->node) != it->second.nodes[i].children.end())
        return make(e->window, i);
    return std::nullopt;
  }
  std::optional<ElementRef> element_at_point(ScreenPoint p) override {
    auto inside = [&](const ScreenEdges& r) {
      // Element edges include right and bottom, while the window frame test below excludes its far
      // side. Edges 0 to 99 and a frame of width 100 at 0 therefore cover the same columns.
      return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
    };
    // The list order acts as the stacking order: the first window holding the point decides, and
    // if it has no tree the search ends without trying those behind it.
    for (auto& w : d_->windows) {
      if (w.minimised || w.cloaked || p.x < w.frame.x || p.y < w.frame.y || p.x >= w.frame.x + w.frame.width ||
          p.y >= w.frame.y + w.frame.height)
        continue;
      auto it = d_->trees.find(w.handle);
      if (it == d_->trees.end() || it->second.nodes.empty()) return std::nullopt;
      // The deepest node whose edges hold the point, from the root down.
      std::size_t at = 0;
      // Each round moves to the first child that holds the point and restarts from there; without
      // the break a later sibling could replace it. Siblings are not tried again if that branch
      // goes no deeper. Child indices are used unchecked and must be valid, and a cycle among them
      // could keep the loop running forever.
      for (bool deeper = true; deeper;) {
        deeper = false;
        for (auto c : it->second.nodes[at].children) {
          auto& n = it->second.nodes[c];
          if (!n.gone && n.facts.edges && inside(*n.facts.edges)) {
            at = c;
            deeper = true;
            break;
          }
        }
      }
      return make(w.handle, at);
    }
    return std::nullopt;
  }
  std::optional<ScreenPoint> cursor() override { return d_->cursor; }
  bool move_cursor(ScreenPoint p) override {
    d_->cursor = p;
    d_->input.push_back(fmt::format("move {},{}", p.x, p.y));
    return true;
  }
  bool click_button(int button) override {
    if (d_->buttons_refused) return false;
    d_->input.push_back(fmt::format("button {}", button));
    return true;
  }

  std::optional<ScreenImage> capture_area(ScreenFrame area) override {
    // Sizes of zero or less are turned away before the casts to unsigned, where -1 would become
    // 4294967295.
    if (!d_->picture || area.width <= 0 || area.height <= 0) return std::nullopt;
    d_->input.push_back(fmt::format("capture {},{} {}x{}", area.x, area.y, area.width, area.height));
    return sim_picture(std::uint32_t(area.width), std::uint32_t(area.height), d_->picture_shade);
  }
  std::optional<ScreenImage> capture_window(std::uint64_t handle) override {
    auto* w = window(handle);
    if (!d_->picture || !d_->composited || !w) return std::nullopt;
    d_->input.push_back(fmt::format("capture window {}", handle));
    return sim_picture(std::uint32_t(w->frame.width), std::uint32_t(w->frame.height), d_->picture_shade);
  }

 private:
  void count() { ++d_->calls; }
  static ElementRef make(std::uint64_t window, std::size_t node) {
    auto e = std::make_shared<SimElement>();
    e->window = window;
    e->node = node;
    return e;
  }
  // Common path of the element operations. A node that is gone or set to fail returns an error
  // before the log or the node is touched. The supported patterns are not checked, so an operation
  // works on a node that doesn't declare it.
  template <class Change>
  Status operate(const ElementRef& element, std::string word, Change change) {
    auto* node = find_mutable(element);
    if (!node || node->gone) return std::unexpected(Error{.code = "gone", .message = "元素不在了"});
    if (node->fails) return std::unexpected(Error{.code = "refused", .message = "操作被拒绝"});
    d_->input.push_back(fmt::format("{} {}", word, node->facts.name));
    change(*node);
    return {};
  }
  SimNode* find_mutable(const ElementRef& element) { return const_cast<SimNode*>(find(element)); }
  // Uses the desktop-wide focus index in the tree of the given window, and gives null if that tree
  // has no such node.
  SimNode* focused_node(std::uint64_t handle) {
    auto it = d_->trees.find(handle);
    if (!d_->focused || it == d_->trees.end() || *d_->focused >= it->second.nodes.size()) return nullptr;
    return &it->second.nodes[*d_->focused];
  }
  DesktopWindow* window(std::uint64_t handle) {
    for (auto& w : d_->windows)
      if (w.handle == handle) return &w;
    return nullptr;
  }
  // Resolves a reference, giving null for an empty one, another element type, an unknown window or
  // an index past the end. It doesn't test gone, so callers must. The pointer is valid only until
  // the node list changes.
  const SimNode* find(const ElementRef& element) {
    auto* e = dynamic_cast<const SimElement*>(element.get());
    if (!e) return nullptr;
    auto it = d_->trees.find(e->window);
    if (it == d_->trees.end() || e->node >= it->second.nodes.size()) return nullptr;
    return &it->second.nodes[e->node];
  }

  std::shared_ptr<SimDesktop> d_;
};

}  // namespace

std::unique_ptr<ScreenBackend> sim_screen_backend(std::shared_ptr<SimDesktop> desktop) {
  return std::make_unique<SimScreen>(std::move(desktop));
}

// The new desktop is held by the backend alone, so no caller can adjust it; use sim_screen_backend
// to keep a handle on it.
std::unique_ptr<ScreenBackend> open_screen_backend() { return sim_screen_backend(std::make_shared<SimDesktop>()); }

ScreenImage sim_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  // Three bytes per pixel, each set to shade. Widening width first keeps the product from wrapping
  // in 32 bits; 64 by 48 gives 9216 bytes.
  return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, shade)};
}

std::optional<ScreenImage> capture_primary_screen() { return sim_picture(64, 48, 200); }

SimNode sim_node(std::string control_type, std::string name, std::vector<std::size_t> children) {
  SimNode n;
  n.facts.control_type = std::move(control_type);
  n.facts.name = std::move(name);
  // With inclusive edges this is an area 100 wide and 30 high at the origin; tests of
  // element_at_point need other edges for nodes elsewhere.
  n.facts.edges = ScreenEdges{0, 0, 99, 29};
  n.children = std::move(children);
  return n;
}

}  // namespace tovix::platform
