#pragma once
// Synthetic input on X: XTest key events on an Xlib connection of its own,
// the window manager asked to activate a window, and the user's idle time
// from the screen-saver extension with our own input left out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

typedef struct _XDisplay Display;

namespace tovix::platform {

class XInputSender {
 public:
  XInputSender();
  ~XInputSender();
  XInputSender(const XInputSender&) = delete;
  XInputSender& operator=(const XInputSender&) = delete;

  std::optional<std::uint64_t> idle_millis();
  std::uint64_t active_window();
  // _NET_ACTIVE_WINDOW as a pager would ask (source 2), then up to 500 ms for it to take.
  bool activate(std::uint64_t window);
  // Key codes as the screen tools number them (virtual-key numbering).
  bool key_combo(std::uint16_t key, std::span<const std::uint16_t> modifiers);
  // UTF-8 text; a character the keymap lacks goes through a spare keycode
  // mapped to it for that one press. Nothing is sent when a character
  // cannot be typed at all (control characters other than tab and return).
  bool type_line(std::string_view text);
  // The pointer: where it is, a move there, and one button pressed and released.
  std::optional<std::pair<int, int>> pointer();
  bool move_pointer(int x, int y);
  bool button(unsigned int number);

 private:
  void sent();

  Display* dpy_ = nullptr;
  bool xtest_ = false;
  std::chrono::steady_clock::time_point last_batch_{};
  std::optional<std::chrono::steady_clock::time_point> user_last_;
};

}  // namespace tovix::platform
