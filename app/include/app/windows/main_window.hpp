#pragma once
// The main window (label "main"): its size for the screen, its saved
// placement in window.json, the record kept while it moves, and revealing it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/debounce.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "platform/app.hpp"

namespace tovix::app {

inline constexpr std::string_view kMainLabel = "main";

// A window coordinate or size: rounded with halves away from zero, saturated
// to T's range, NaN as 0.
template <class T>
T round_clamped(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  r = std::clamp(r, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max()));
  return T(r);
}

// The placement read from window.json: outer position and inner size in
// physical pixels, and whether the window was maximized.
struct Placement {
  platform::Rect frame;
  bool maximized = false;
};

// window.json's text: {"frame":[x,y,w,h],"maximized":b}, compact. Reading
// needs both keys, a frame of exactly four numbers and a boolean.
std::optional<Placement> parse_placement(std::string_view text);
std::string serialize_placement(const platform::Rect& frame, bool maximized);

// A saved frame checked against the monitors' work areas: refused when it is
// empty, there is no monitor, or it overlaps its best monitor by less than
// 20,000 square pixels; otherwise pulled fully into that work area.
struct FittedPlacement {
  platform::Rect frame;
  std::size_t monitor = 0;  // index of the chosen monitor
};
std::optional<FittedPlacement> fit_placement(const platform::Rect& frame,
                                             const std::vector<platform::Monitor>& monitors);

// The main window's inner size and minimum in logical pixels for a reference
// monitor (none: 1440 x 900, minimum 960 x 600).
struct MainSize {
  double width = 1440, height = 900, min_width = 960, min_height = 600;
  bool small_screen = false;
};
MainSize main_window_size(const platform::Monitor* reference);

// The process-wide placement record (one per application).
struct MainPlacement {
  Guarded<std::optional<platform::Rect>> frame;  // last normal placement, physical pixels
  std::atomic<bool> maximized{false};
  std::atomic<bool> first_show_maximize{false};
  std::atomic<bool> quitting{false};
  Clock* clock = &real_clock();  // the debounced writer's clock (tests set it before the first move)
  Guarded<std::unique_ptr<DebouncedWriter>> writer;  // made on the first move
};

MainPlacement& main_placement(platform::AppHandle& app);

// Builds a window that shows the app's pages with the navigation policy.
Result<std::shared_ptr<platform::Window>> build_main_webview(platform::AppHandle& app, platform::WindowOptions options);
// Creates the main window (hidden) with the saved placement or a size that fits the screen.
Result<std::shared_ptr<platform::Window>> create_main_window(platform::AppHandle& app);
// Maximizes on the first reveal when the placement or a small screen asks, then shows and focuses.
void reveal_main_window(platform::AppHandle& app, platform::Window& window);
// Updates the record from the live window (skipped while minimized; a
// maximized window keeps its last normal frame).
void record_main_placement(platform::AppHandle& app, platform::Window& window);
// Writes window.json from the record (nothing when no frame was recorded).
void save_window_state(platform::AppHandle& app);
// Moved or resized: record, then write window.json once 500 ms pass without a change.
void main_window_changed(platform::AppHandle& app, platform::Window& window);
// The quit flow's last step for the window: set quitting, record, write.
void begin_quit(platform::AppHandle& app);
bool quitting(platform::AppHandle& app);

}  // namespace tovix::app
