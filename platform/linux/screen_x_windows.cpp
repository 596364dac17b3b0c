// Windows from the window manager's EWMH properties over an X connection of
// our own: XCB, so a window that vanishes between two requests gives an error
// reply instead of an X error.
#include <algorithm>
#include <cctype>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

XDesktop::XDesktop() {
  int screen_number = 0;
  conn_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(conn_)) {
    error_ = "连不上 X 显示（DISPLAY 没设或 X 服务不在）";
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  screen_width_ = it.data->width_in_pixels;
  screen_height_ = it.data->height_in_pixels;
  intern_atoms();
}

XDesktop::~XDesktop() {
  if (conn_) xcb_disconnect(conn_);
}

std::vector<DesktopWindow> XDesktop::list_windows() {
  std::vector<DesktopWindow> out;
  if (!conn_) return out;
  auto stacking = window_list(root_, a_client_list_stacking_);
  bool managed = !stacking.empty();
  if (!managed) stacking = unmanaged_windows();
  std::reverse(stacking.begin(), stacking.end());  // topmost first
  auto active = window_list(root_, a_active_window_);
  xcb_window_t front = active.empty() ? 0 : active.front();
  auto current = cardinals(root_, a_current_desktop_);
  for (auto w : stacking) {
    auto attrs = XcbReply<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
    if (!attrs) continue;  // gone
    DesktopWindow d;
    d.handle = w;
    auto pid = cardinals(w, a_wm_pid_);
    d.pid = pid.empty() ? 0 : pid.front();
    d.title = title_of(w);
    d.frame = frame_of(w);
    auto states = atoms_of(w, a_wm_state_);
    auto has = [&](xcb_atom_t a) { return std::ranges::find(states, a) != states.end(); };
    d.minimised = has(a_state_hidden_);
    d.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE || d.minimised;
    d.skip_taskbar = has(a_state_skip_taskbar_);
    for (auto t : atoms_of(w, a_window_type_)) {
      if (std::ranges::find(shell_types_, t) != shell_types_.end()) d.shell = true;
      if (t == a_type_utility_ || t == a_type_toolbar_) d.skip_taskbar = true;
    }
    if (!managed && attrs->override_redirect) d.shell = true;
    d.transient = !window_list(w, XCB_ATOM_WM_TRANSIENT_FOR).empty();
    auto desk = cardinals(w, a_wm_desktop_);
    d.cloaked = !desk.empty() && !current.empty() && desk.front() != 0xFFFFFFFFu && desk.front() != current.front();
    d.foreground = front != 0 && front == w;
    auto cls = wm_class(w);
    d.class_name = cls.second;
    out.push_back(std::move(d));
  }
  return out;
}

bool XDesktop::window_exists(std::uint64_t handle) {
  if (!conn_) return false;
  return XcbReply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
             conn_, xcb_get_window_attributes(conn_, xcb_window_t(handle)), nullptr)) != nullptr;
}

std::string XDesktop::window_title(std::uint64_t handle) { return conn_ ? title_of(xcb_window_t(handle)) : ""; }

std::vector<std::string> XDesktop::app_ids(std::uint64_t handle) {
  std::vector<std::string> ids;
  if (!conn_ || !handle) return ids;
  auto app_id = string_property(xcb_window_t(handle), a_gtk_app_id_, a_utf8_);
  if (!app_id.empty()) ids.push_back(app_id);
  auto [instance, cls] = wm_class(xcb_window_t(handle));
  for (auto& s : {cls, instance}) {
    if (s.empty()) continue;
    ids.push_back(s);
    std::string lower = s;
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    ids.push_back(lower);
  }
  return ids;
}

xcb_atom_t XDesktop::atom(std::string_view name) {
  auto reply = XcbReply<xcb_intern_atom_reply_t>(
      xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void XDesktop::intern_atoms() {
  a_client_list_stacking_ = atom("_NET_CLIENT_LIST_STACKING");
  a_active_window_ = atom("_NET_ACTIVE_WINDOW");
  a_current_desktop_ = atom("_NET_CURRENT_DESKTOP");
  a_wm_pid_ = atom("_NET_WM_PID");
  a_wm_name_ = atom("_NET_WM_NAME");
  a_utf8_ = atom("UTF8_STRING");
  a_wm_state_ = atom("_NET_WM_STATE");
  a_state_hidden_ = atom("_NET_WM_STATE_HIDDEN");
  a_state_skip_taskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
  a_window_type_ = atom("_NET_WM_WINDOW_TYPE");
  a_wm_desktop_ = atom("_NET_WM_DESKTOP");
  a_frame_extents_ = atom("_NET_FRAME_EXTENTS");
  a_gtk_app_id_ = atom("_GTK_APPLICATION_ID");
  a_type_utility_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
  a_type_toolbar_ = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
  for (auto t : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
                 "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                 "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
                 "_NET_WM_WINDOW_TYPE_DND"})
    shell_types_.push_back(atom(t));
}

XcbReply<xcb_get_property_reply_t> XDesktop::property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                                      std::uint32_t longs) {
  if (prop == XCB_ATOM_NONE) return nullptr;
  return XcbReply<xcb_get_property_reply_t>(
      xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, longs), nullptr));
}

template <class T>
std::vector<T> XDesktop::values(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  auto reply = property(w, prop, type);
  std::vector<T> out;
  if (!reply || reply->format != 32) return out;
  auto* data = static_cast<const T*>(xcb_get_property_value(reply.get()));
  out.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
  return out;
}

std::vector<xcb_window_t> XDesktop::window_list(xcb_window_t w, xcb_atom_t prop) {
  return values<xcb_window_t>(w, prop, XCB_ATOM_WINDOW);
}

std::vector<std::uint32_t> XDesktop::cardinals(xcb_window_t w, xcb_atom_t prop) {
  return values<std::uint32_t>(w, prop, XCB_ATOM_CARDINAL);
}

std::vector<xcb_atom_t> XDesktop::atoms_of(xcb_window_t w, xcb_atom_t prop) {
  return values<xcb_atom_t>(w, prop, XCB_ATOM_ATOM);
}

std::string XDesktop::string_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  auto reply = property(w, prop, type);
  if (!reply || reply->format != 8) return {};
  auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, std::size_t(xcb_get_property_value_length(reply.get())));
}

std::string XDesktop::title_of(xcb_window_t w) {
  auto t = string_property(w, a_wm_name_, a_utf8_);
  if (t.empty()) t = string_property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
  return t;
}

std::pair<std::string, std::string> XDesktop::wm_class(xcb_window_t w) {
  auto raw = string_property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  auto nul = raw.find('\0');
  if (nul == std::string::npos) return {raw, ""};
  auto cls = raw.substr(nul + 1);
  if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
  return {raw.substr(0, nul), cls};
}

ScreenFrame XDesktop::frame_of(xcb_window_t w) {
  ScreenFrame f;
  auto geo = XcbReply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr));
  auto pos = XcbReply<xcb_translate_coordinates_reply_t>(
      xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr));
  if (!geo || !pos) return f;
  f = {pos->dst_x, pos->dst_y, geo->width, geo->height};
  auto ext = cardinals(w, a_frame_extents_);
  if (ext.size() == 4) {
    f.x -= std::int32_t(ext[0]);
    f.y -= std::int32_t(ext[2]);
    f.width += std::int32_t(ext[0] + ext[1]);
    f.height += std::int32_t(ext[2] + ext[3]);
  }
  return f;
}

// Without a window manager: the root's mapped children, bottom to top.
std::vector<xcb_window_t> XDesktop::unmanaged_windows() {
  std::vector<xcb_window_t> out;
  auto tree = XcbReply<xcb_query_tree_reply_t>(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
  if (!tree) return out;
  auto* kids = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    auto attrs = XcbReply<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, kids[i]), nullptr));
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && !attrs->override_redirect) out.push_back(kids[i]);
  }
  return out;
}

}  // namespace tovix::platform::screen_parts
