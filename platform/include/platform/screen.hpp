#pragma once
// The desktop as the screen tools see it: top-level windows with their
// processes, the accessibility tree of one window, monitors and the session
// lock. The screen thread owns one backend and calls it from that thread
// only; nothing here is shared between threads.
//   Linux: X11 on a connection of its own (EWMH stacking list, window
//          properties, XRandR) and AT-SPI2 over a GDBus connection of its own
//          to the accessibility bus (not libatspi), its replies on a GLib main
//          context of the screen thread; lock state from logind, else the
//          freedesktop screen saver.
//   sim:   a scripted desktop (see screen_sim.hpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovix::platform {

// Edges in screen pixels, both inclusive (right = left + width - 1).
struct ScreenEdges {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct ScreenFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// One top-level window in stacking order, before any screen-tool filtering.
struct DesktopWindow {
  std::uint64_t handle = 0;  // the X window id; shown to the assistant in decimal
  std::uint32_t pid = 0;     // 0: the window names no process
  std::string title;
  ScreenFrame frame;          // the frame with the window manager's decoration
  bool viewable = true;       // mapped, or iconified by the window manager
  bool transient = false;     // has an owner window
  bool skip_taskbar = false;  // the window manager keeps it out of task lists (tool windows)
  bool shell = false;         // a desktop, dock, panel, notification or similar shell surface
  bool minimised = false;
  bool cloaked = false;  // on another virtual desktop
  bool foreground = false;
  std::string class_name;  // the window's class (WM_CLASS class part)
};

// What a process is known by.
struct ProcessNames {
  std::string exe;       // the program file's name without its last extension
  std::string app_name;  // the name the desktop shows for it, else the exe
};

// The accessibility facts of one element, in the screen tools' terms.
struct ElementFacts {
  std::string control_type;  // "Button", "Edit", … or "Custom" (see the role table of each backend)
  std::string name;
  std::optional<bool> offscreen;  // nothing: cannot be read
  std::optional<bool> enabled;
  bool password = false;
  std::optional<ScreenEdges> edges;  // nothing: cannot be read
  // Text, number or selected item; nothing when the element has none.
  std::optional<std::string> value;
  // Check boxes and radio buttons: 0 off, 1 on, 2 mixed.
  std::optional<int> toggle;
};

// A reference to one element of a window's tree; the backend's own type.
class ScreenElement {
 public:
  virtual ~ScreenElement() = default;
};
using ElementRef = std::shared_ptr<ScreenElement>;

// What an element lets the screen tools do with it, in the terms of the
// tools' algorithms (each backend maps its accessibility layer onto them).
struct ElementPatterns {
  bool toggle = false;           // a check box, radio or toggle button that acts
  bool invoke = false;           // an action that clicks, presses or activates it
  bool selection_item = false;   // an item whose list selects it
  bool expand_collapse = false;  // it opens and closes (drop-downs, expanders)
  bool default_action = false;   // some other action it names
  bool range_value = false;      // a number between limits (sliders, spin buttons)
  bool value = false;            // a text that can be set (editable, not read-only)
  bool scroll_vertical = false;  // a scroll bar of its own steps it up and down
  bool scroll_horizontal = false;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Pixels of the screen: 3 bytes a pixel (red, green, blue), rows top down.
struct ScreenImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Texts and program tables of this platform (lower-case program names).
struct ScreenTables {
  std::vector<std::string_view> terminals;          // equals
  std::vector<std::string_view> system_tools;       // equals
  std::vector<std::string_view> file_managers;      // equals
  std::vector<std::string_view> password_managers;  // equals
  std::vector<std::string_view> browsers;           // begins with
  std::vector<std::string_view> ides;               // equals
  std::vector<std::string_view> system_programs;    // equals; never listed
  std::string_view driver_name;                     // "AT-SPI2"
  std::string_view driver_ok_line;                  // the doctor's driver line when it works
};

// The tables of the freedesktop desktops (both backends use them).
const ScreenTables& desktop_screen_tables();

// The AT-SPI role name (atspi_role_get_name, e.g. "push button") to the
// screen tools' control type; "Custom" for roles without one. `editable` and
// `multi_line` come from the element's states (text roles depend on them).
std::string_view control_type_for_role(std::string_view role, bool editable, bool multi_line, bool named);

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  // Empty when the accessibility layer started; else why it did not.
  virtual std::string start_error() = 0;
  // Nothing when the accessibility layer answers now; else the error text.
  virtual std::optional<std::string> probe_accessibility() = 0;

  virtual int monitor_count() = 0;
  virtual ScreenFrame primary_monitor() = 0;
  // No answer counts as not locked.
  virtual bool session_locked() = 0;
  // Lines for the doctor about limits of this session (Wayland, the
  // accessibility switch); empty when there are none.
  virtual std::vector<std::string> session_notes() = 0;

  // Top-level windows, topmost first.
  virtual std::vector<DesktopWindow> list_windows() = 0;
  virtual bool window_exists(std::uint64_t handle) = 0;
  virtual std::string window_title(std::uint64_t handle) = 0;
  virtual std::uint32_t own_pid() = 0;

  // The process's start time (clock ticks since boot); nothing when gone.
  virtual std::optional<std::uint64_t> process_start(std::uint32_t pid) = 0;
  // Names of the process that shows `window` (its properties may name the app).
  virtual ProcessNames process_names(std::uint32_t pid, std::uint64_t window) = 0;

  // The window's root element, or the error text.
  virtual Result<ElementRef> window_element(const DesktopWindow& window) = 0;
  // Called once before a walk of the window's tree (bulk reads go here).
  virtual void begin_walk(const ElementRef& root) = 0;
  virtual ElementFacts read_element(const ElementRef& element) = 0;
  virtual std::vector<ElementRef> children(const ElementRef& element) = 0;

  // Synthetic input. Every batch goes out in one go and its time is kept:
  // input not later than our last batch does not count as the user's.
  // Milliseconds since the user's last input; nothing when it cannot be read.
  virtual std::optional<std::uint64_t> idle_millis() = 0;
  virtual bool is_foreground(std::uint64_t handle) = 0;
  // Restores the window when minimised and asks for it to be made active;
  // true when it then is the active window.
  virtual bool activate_window(std::uint64_t handle) = 0;
  // Modifiers down in order, the key down and up, the modifiers up in
  // reverse; codes as `screen::key_code` gives them. Sends nothing and
  // answers false unless `handle` is the active window.
  virtual bool send_key_combo(std::uint64_t handle, std::uint16_t key, std::span<const std::uint16_t> modifiers) = 0;
  // Types one line (no line break) of UTF-8 text into the active window,
  // characters the keymap lacks included; false when `handle` is not the
  // active window or not all of it was sent.
  virtual bool type_line(std::uint64_t handle, std::string_view line) = 0;
  // The element with the keyboard focus, when it can be had.
  virtual std::optional<ElementRef> focused_element() = 0;
  virtual bool focus_element(const ElementRef& element) = 0;
  // Replaces an editable element's text in the background; false when it
  // has no editable text or refused it.
  virtual bool set_text(const ElementRef& element, std::string_view text) = 0;

  // Operations in the background. A failure carries the layer's error text.
  virtual ElementPatterns patterns(const ElementRef& element) = 0;
  virtual Status toggle(const ElementRef& element) = 0;
  virtual Status invoke(const ElementRef& element) = 0;
  // Selects the item in its list; `item_selected` reads the list's answer.
  virtual Status select_item(const ElementRef& element) = 0;
  virtual std::optional<bool> item_selected(const ElementRef& element) = 0;
  virtual std::optional<bool> expanded(const ElementRef& element) = 0;
  virtual Status expand(const ElementRef& element, bool open) = 0;
  // The name of the action `do_default_action` does; empty when none.
  virtual std::optional<std::string> default_action(const ElementRef& element) = 0;
  virtual Status do_default_action(const ElementRef& element) = 0;
  virtual std::optional<double> range_value(const ElementRef& element) = 0;
  virtual Status set_range_value(const ElementRef& element, double value) = 0;
  // One step of the element's own scroll bar: up or left when `back`.
  virtual Status scroll_step(const ElementRef& element, bool vertical, bool back) = 0;
  // Nothing at the top of a window's tree or when it cannot be read.
  virtual std::optional<ElementRef> parent(const ElementRef& element) = 0;
  // The innermost element under a screen point, in the topmost window there.
  virtual std::optional<ElementRef> element_at_point(ScreenPoint point) = 0;

  // The pointer. `click_button` presses and releases one button in one
  // batch: 1 left, 3 right, 4 to 7 a wheel notch up, down, left, right.
  virtual std::optional<ScreenPoint> cursor() = 0;
  virtual bool move_cursor(ScreenPoint point) = 0;
  virtual bool click_button(int button) = 0;

  // Pictures. An area of the screen in root coordinates as it shows now,
  // whatever is in front included; nothing when it cannot be read.
  virtual std::optional<ScreenImage> capture_area(ScreenFrame area) = 0;
  // A window's own pixels, also where others cover it: only while a
  // compositing manager keeps them off screen; nothing otherwise.
  virtual std::optional<ScreenImage> capture_window(std::uint64_t handle) = 0;
};

// The primary monitor's pixels on a display connection of its own (any
// thread); nothing when they cannot be read.
std::optional<ScreenImage> capture_primary_screen();

// The backend of this build, opened on the calling thread (the screen thread).
std::unique_ptr<ScreenBackend> open_screen_backend();

}  // namespace tovix::platform
