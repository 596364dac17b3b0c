// Monitors from RandR on the desktop's X connection.
#include <xcb/randr.h>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

// No connection counts as 0 monitors, but a connection whose RandR request fails counts as 1,
// matching the whole-screen frame that primary_monitor() then returns.
int XDesktop::monitor_count() {
  if (!conn_) return 0;
  auto monitors = read_monitors();
  return monitors ? int(monitors->size()) : 1;
}

ScreenFrame XDesktop::primary_monitor() {
  if (!conn_) return {};
  if (auto monitors = read_monitors(); monitors && !monitors->empty()) return monitors->front();
  return {0, 0, screen_width_, screen_height_};
}

std::optional<std::vector<ScreenFrame>> XDesktop::read_monitors() {
  // The 1 asks for active monitors only. XcbReply frees the reply when the function returns, so
  // the frames are copied out.
  auto reply = XcbReply<xcb_randr_get_monitors_reply_t>(
      xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root_, 1), nullptr));
  if (!reply) return std::nullopt;
  std::vector<ScreenFrame> out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    ScreenFrame f{it.data->x, it.data->y, it.data->width, it.data->height};
    // Monitors A, B (primary), C come out as B, A, C, which lets primary_monitor() take the front.
    if (it.data->primary)
      out.insert(out.begin(), f);
    else
      out.push_back(f);
  }
  return out;
}

}  // namespace tovix::platform::screen_parts
