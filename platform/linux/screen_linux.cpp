// The screen backend on a Linux desktop, put together from its parts (see
// screen_parts.hpp): windows and monitors over an X connection of our own,
// the accessibility tree from AT-SPI2 over a D-Bus connection of our own to
// the accessibility bus, the lock state from logind or the freedesktop screen
// saver, app names from desktop entries, process facts from /proc, input and
// pictures from screen_input and screen_capture.
#include <unistd.h>

#include "platform/screen.hpp"
#include "screen_capture.hpp"
#include "screen_input.hpp"
#include "screen_parts.hpp"

namespace tovix::platform {

namespace {

using namespace screen_parts;

// The screen thread's own main context, pushed as its thread default while
// the backend lives: the replies of the batched calls come in on it.
class ThreadContext {
 public:
  ThreadContext() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~ThreadContext() {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  GMainContext* get() const { return ctx_; }

 private:
  GMainContext* ctx_;
};

class LinuxScreen : public ScreenBackend {
 public:
  std::string start_error() override { return x_.connected() ? atspi_.error() : x_.error(); }

  std::optional<std::string> probe_accessibility() override { return atspi_.probe(); }

  int monitor_count() override { return x_.monitor_count(); }
  ScreenFrame primary_monitor() override { return x_.primary_monitor(); }

  bool session_locked() override { return session_.locked(); }
  std::vector<std::string> session_notes() override { return session_.notes(); }

  std::vector<DesktopWindow> list_windows() override { return x_.list_windows(); }
  bool window_exists(std::uint64_t handle) override { return x_.window_exists(handle); }
  std::string window_title(std::uint64_t handle) override { return x_.window_title(handle); }

  std::uint32_t own_pid() override { return std::uint32_t(getpid()); }
  std::optional<std::uint64_t> process_start(std::uint32_t pid) override { return proc_start_time(pid); }

  // The app's name from the first desktop entry named by the window (its
  // application id, its class) or the program's file; else that file's name.
  ProcessNames process_names(std::uint32_t pid, std::uint64_t window) override {
    ProcessNames names;
    if (pid != 0) names.exe = proc_exe_name(pid);
    auto ids = x_.app_ids(window);
    if (!names.exe.empty()) ids.push_back(names.exe);
    names.app_name = desktop_app_name(ids);
    if (names.app_name.empty()) names.app_name = names.exe;
    return names;
  }

  Result<ElementRef> window_element(const DesktopWindow& window) override { return elements_.window_element(window); }
  void begin_walk(const ElementRef&) override {}
  ElementFacts read_element(const ElementRef& element) override { return elements_.read_element(element); }
  std::vector<ElementRef> children(const ElementRef& element) override { return elements_.children(element); }

  std::optional<std::uint64_t> idle_millis() override { return input_.idle_millis(); }
  bool is_foreground(std::uint64_t handle) override { return handle != 0 && input_.active_window() == handle; }
  bool activate_window(std::uint64_t handle) override { return input_.activate(handle); }
  bool send_key_combo(std::uint64_t handle, std::uint16_t key, std::span<const std::uint16_t> modifiers) override {
    return is_foreground(handle) && input_.key_combo(key, modifiers);
  }
  bool type_line(std::uint64_t handle, std::string_view line) override {
    return is_foreground(handle) && input_.type_line(line);
  }
  // The element with the focused state in the active window's tree.
  std::optional<ElementRef> focused_element() override {
    auto active = input_.active_window();
    if (!active) return std::nullopt;
    auto windows = list_windows();
    auto w = std::ranges::find_if(windows, [&](const DesktopWindow& d) { return d.handle == active; });
    if (w == windows.end()) return std::nullopt;
    auto root = window_element(*w);
    if (!root) return std::nullopt;
    return elements_.focused_under(*root);
  }
  bool focus_element(const ElementRef& element) override { return elements_.focus_element(element); }
  bool set_text(const ElementRef& element, std::string_view text) override { return elements_.set_text(element, text); }

  ElementPatterns patterns(const ElementRef& element) override { return elements_.patterns(element); }
  Status toggle(const ElementRef& element) override { return elements_.toggle(element); }
  Status invoke(const ElementRef& element) override { return elements_.invoke(element); }
  Status do_default_action(const ElementRef& element) override { return elements_.do_default_action(element); }
  Status expand(const ElementRef& element, bool open) override { return elements_.expand(element, open); }
  std::optional<std::string> default_action(const ElementRef& element) override {
    return elements_.default_action(element);
  }
  std::optional<bool> expanded(const ElementRef& element) override { return elements_.expanded(element); }
  Status select_item(const ElementRef& element) override { return elements_.select_item(element); }
  std::optional<bool> item_selected(const ElementRef& element) override { return elements_.item_selected(element); }
  std::optional<double> range_value(const ElementRef& element) override { return elements_.range_value(element); }
  Status set_range_value(const ElementRef& element, double value) override {
    return elements_.set_range_value(element, value);
  }
  Status scroll_step(const ElementRef& element, bool vertical, bool back) override {
    return elements_.scroll_step(element, vertical, back);
  }
  std::optional<ElementRef> parent(const ElementRef& element) override { return elements_.parent(element); }
  std::optional<ElementRef> element_at_point(ScreenPoint point) override {
    return elements_.element_at_point(list_windows(), point);
  }

  std::optional<ScreenPoint> cursor() override {
    auto p = input_.pointer();
    if (!p) return std::nullopt;
    return ScreenPoint{p->first, p->second};
  }
  bool move_cursor(ScreenPoint point) override { return input_.move_pointer(point.x, point.y); }
  bool click_button(int button) override { return button >= 1 && input_.button(unsigned(button)); }

  std::optional<ScreenImage> capture_area(ScreenFrame area) override { return capture_.area(area); }
  std::optional<ScreenImage> capture_window(std::uint64_t handle) override { return capture_.window(handle); }

 private:
  // Built in this order and taken down in the reverse: the main context is
  // the thread's default before any bus connection, and outlives them.
  XInputSender input_;
  XCapture capture_;
  ThreadContext context_;
  XDesktop x_;
  SessionBuses session_;
  AtspiBus atspi_{context_.get(), session_.session_bus()};
  AtspiElements elements_{atspi_};
};

}  // namespace

std::unique_ptr<ScreenBackend> open_screen_backend() { return std::make_unique<LinuxScreen>(); }

}  // namespace tovix::platform
