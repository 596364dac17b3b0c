#pragma once
// Icons in the desktop's notification area: a picture, a tooltip, a menu, and
// the clicks on the icon with the place where they happened. Clicks and menu
// choices are handed over on the main thread.
//   Linux: a StatusNotifierItem on the session bus (registered with the
//          org.kde.StatusNotifierWatcher, again whenever that watcher
//          changes hands), its menu exported by libdbusmenu-glib.
//   sim:   records what the program set and lets tests click (tray_sim.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::platform {

// Straight (not premultiplied) RGBA bytes, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
  bool operator==(const RgbaImage&) const = default;
};

// One menu entry; an empty id is a separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
};

enum class TrayButton { left, right, middle };
enum class TrayEventKind { click, double_click, enter, move, leave };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::click;
  TrayButton button = TrayButton::left;
  bool released = true;  // a click: the button went up
  // Where the icon is, physical pixels of the virtual screen. A desktop that
  // only tells the click's point gives that point with width and height 0.
  Rect icon;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  RgbaImage icon;
  std::vector<TrayMenuEntry> menu;
  std::function<void(const TrayEvent&)> on_event;      // main thread
  std::function<void(const std::string& id)> on_menu;  // main thread
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_tooltip(std::string text) = 0;
  virtual Status set_icon(RgbaImage image) = 0;
  // Whether a tray on the desktop shows the icon now (Linux: a watcher took
  // its registration).
  virtual bool shown() const = 0;
};

class Trays {
 public:
  virtual ~Trays() = default;
  // Makes the icon; it stays until the process ends. Call on the main thread.
  virtual Result<std::shared_ptr<TrayIcon>> build(TrayOptions options) = 0;
  virtual std::shared_ptr<TrayIcon> get(std::string_view id) = 0;
};

// The process's trays of the backend this program is linked with.
Trays& trays();

}  // namespace tovix::platform
