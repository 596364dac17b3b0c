#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/screen_sim.hpp"

namespace tovix::platform {

namespace {

struct SimElement : ScreenElement {
  std::uint64_t window = 0;
  std::size_t node = 0;
};

class SimScreen : public ScreenBackend {
 public:
  explicit SimScreen(std::shared_ptr<SimDesktop> desktop) : d_(std::move(desktop)) {}

  std::string start_error() override { return count(), d_->start_error; }
  std::optional<std::string> probe_accessibility() override { return count(), d_->probe_error; }
  int monitor_count() override { return count(), d_->monitors; }
  ScreenFrame primary_monitor() override { return count(), d_->primary; }
  bool session_locked() override { return d_->locked; }
  std::vector<std::string> session_notes() override { return d_->notes; }
  std::vector<DesktopWindow> list_windows() override { return count(), d_->windows; }
  bool window_exists(std::uint64_t handle) override {
    count();
    return std::ranges::any_of(d_->windows, [&](const DesktopWindow& w) { return w.handle == handle; });
  }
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
    e->window = window.handle;
    return e;
  }
  void begin_walk(const ElementRef&) override { count(); }
  ElementFacts read_element(const ElementRef& element) override {
    count();
    auto* node = find(element);
    if (!node || node->gone) return ElementFacts{.control_type = "Custom"};
    return node->facts;
  }
  std::vector<ElementRef> children(const ElementRef& element) override {
    count();
    auto* node = find(element);
    std::vector<ElementRef> out;
    if (!node || node->gone) return out;
    auto& self = static_cast<const SimElement&>(*element);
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
  bool activate_window(std::uint64_t handle) override {
    auto* target = window(handle);
    if (!target) return false;
    d_->input.push_back(fmt::format("activate {}", handle));
    target->minimised = false;
    if (!d_->activation_refused)
      for (auto& w : d_->windows) w.foreground = w.handle == handle;
    return target->foreground;
  }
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
    d_->input.push_back(fmt::format("text {}", line));
    if (auto* node = focused_node(handle); node && node->takes_keys)
      node->facts.value = node->facts.value.value_or("") + std::string(line);
    return true;
  }
  bool set_text(const ElementRef& element, std::string_view text) override {
    auto* node = find_mutable(element);
    if (!node || node->gone || !node->settable) return false;
    node->facts.value = std::string(text);
    d_->input.push_back(fmt::format("set {}", text));
    return true;
  }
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

 private:
  void count() { ++d_->calls; }
  SimNode* find_mutable(const ElementRef& element) { return const_cast<SimNode*>(find(element)); }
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

std::unique_ptr<ScreenBackend> open_screen_backend() { return sim_screen_backend(std::make_shared<SimDesktop>()); }

SimNode sim_node(std::string control_type, std::string name, std::vector<std::size_t> children) {
  SimNode n;
  n.facts.control_type = std::move(control_type);
  n.facts.name = std::move(name);
  n.facts.edges = ScreenEdges{0, 0, 99, 29};
  n.children = std::move(children);
  return n;
}

}  // namespace tovix::platform
