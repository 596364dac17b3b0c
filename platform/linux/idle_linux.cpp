// The desktop's idle counter: the X screen-saver extension on a display
// connection of its own, opened on first use.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

#include "platform/idle.hpp"

namespace tovix::platform {

std::optional<std::uint64_t> desktop_idle_millis() {
  static std::mutex mu;
  static Display* dpy = nullptr;
  static bool tried = false;
  static bool saver = false;
  std::lock_guard lk(mu);
  if (!tried) {
    tried = true;
    dpy = XOpenDisplay(nullptr);
    int ev = 0, err = 0;
    saver = dpy && XScreenSaverQueryExtension(dpy, &ev, &err);
  }
  if (!dpy || !saver) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  bool ok = XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
  std::uint64_t idle = info->idle;
  XFree(info);
  if (!ok) return std::nullopt;
  return idle;
}

std::uint32_t user_idle_millis() {
  auto read_at = monotonic_millis();
  return user_idle_from(desktop_idle_millis(), read_at);
}

}  // namespace tovix::platform
