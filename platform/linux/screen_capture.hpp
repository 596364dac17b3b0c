#pragma once
// Screen pictures on X: the root window's pixels (through shared memory when
// the server offers it), and one window's own pixels from the compositing
// manager's off-screen copy.
#include <cstdint>
#include <optional>

#include "platform/screen.hpp"

typedef struct _XDisplay Display;

namespace tovix::platform {

class XCapture {
 public:
  XCapture();
  ~XCapture();
  XCapture(const XCapture&) = delete;
  XCapture& operator=(const XCapture&) = delete;

  // An area of the root window, clipped to the screen.
  std::optional<ScreenImage> area(ScreenFrame frame);
  // The window's frame as the compositing manager keeps it; nothing when no
  // compositing manager runs or the window is not mapped.
  std::optional<ScreenImage> window(std::uint64_t handle);
  // The primary monitor (RandR), else the whole root.
  ScreenFrame primary();

 private:
  Display* dpy_ = nullptr;
  bool shm_ = false;
};

}  // namespace tovix::platform
