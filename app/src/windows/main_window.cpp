/*
 * Creates the main window and remembers where the user left it. At start, the saved placement is
 * fitted to the present monitors, or a size is worked out from the main monitor. Later changes go
 * into the shared MainPlacement and are written to window.json after a short pause, while
 * begin_quit writes without that pause. The other windows are also built through
 * build_main_webview, so they share one navigation policy.
 */
#include "app/windows/main_window.hpp"

#include <spdlog/spdlog.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/state/paths.hpp"
#include "app/windows/navigation.hpp"
#include "core/fs.hpp"

namespace tovix::app {

namespace bj = boost::json;
using platform::Monitor;
using platform::Rect;

namespace {

constexpr std::uint64_t kMaxWindowJson = 64 * 1024;

// A missing folder, an unreadable or oversized file and unusable text all count as no saved
// placement, so the window falls back to its computed size.
std::optional<Placement> read_placement() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  auto text = read_file(*dir / "window.json", kMaxWindowJson);
  if (!text) return std::nullopt;
  return parse_placement(*text);
}

}  // namespace

// Sizes are in logical units: physical pixels divided by the scale. A work area of 3840 by 2080 at
// scale 2 is 1920 by 1040; nine tenths would be 1728 by 936, and the caps make it 1440 by 900.
// With no monitor or no positive scale, the defaults of MainSize stand.
MainSize main_window_size(const Monitor* reference) {
  MainSize s;
  if (!reference || !(reference->scale > 0)) return s;
  double W = reference->work_area.w / reference->scale;
  double H = reference->work_area.h / reference->scale;
  s.min_width = W >= 960 ? 960 : std::min(W, 800.0);
  s.min_height = H >= 600 ? 600 : std::min(H, 520.0);
  s.width = std::min(0.9 * W, 1440.0);
  s.height = std::min(0.9 * H, 900.0);
  // Must be judged before the size is raised to the minimum. For a work area 1000 wide, 900 is
  // below the minimum of 960: the screen counts as small and the width becomes 960.
  s.small_screen = s.width < s.min_width || s.height < s.min_height;
  s.width = std::max(s.width, s.min_width);
  s.height = std::max(s.height, s.min_height);
  return s;
}

// The registry keeps the record, so the reference stays good after the temporary shared pointer is
// gone.
MainPlacement& main_placement(platform::AppHandle& app) { return *app.states().get_or_make<MainPlacement>(); }

Result<std::shared_ptr<platform::Window>> build_main_webview(platform::AppHandle& app,
                                                             platform::WindowOptions options) {
  // The callbacks keep this plain pointer, so the application handle must outlive the window.
  platform::AppHandle* handle = &app;
  options.on_navigation = [](const std::string& url) { return on_navigation_policy(url); };
  options.on_new_window = [handle](const std::string& url) { on_new_window_open_external(*handle, url); };
  options.on_refused_by_user = [handle](const std::string& url) { open_if_external_scheme(*handle, url); };
  return app.build_window(std::move(options));
}

Result<std::shared_ptr<platform::Window>> create_main_window(platform::AppHandle& app) {
  // No desktop backdrop effect here: the page gets no backdrop flag either.
  std::vector<Monitor> monitors;
  // A failed query leaves the list empty; the start goes on with default sizes.
  if (auto m = app.monitors()) monitors = std::move(*m);
  std::optional<FittedPlacement> fitted;
  bool saved_maximized = false;
  if (auto saved = read_placement()) {
    fitted = fit_placement(saved->frame, monitors);
    saved_maximized = saved->maximized;
  }
  // Points into the monitors list above, so that list must not change while this is in use.
  const Monitor* reference = nullptr;
  if (fitted) {
    reference = &monitors[fitted->monitor];
  } else if (!monitors.empty()) {
    // Without a monitor marked primary, the first one serves.
    auto primary = std::ranges::find_if(monitors, &Monitor::primary);
    reference = primary != monitors.end() ? &*primary : &monitors.front();
  }
  MainSize size = main_window_size(reference);

  platform::WindowOptions o;
  o.label = std::string(kMainLabel);
  o.page = "index.html";
  o.title = "Tovix";
  o.width = size.width;
  o.height = size.height;
  o.min_size = std::pair{size.min_width, size.min_height};
  // The window must exist before the saved frame can be applied; until then it has the computed
  // size.
  auto window = TOVIX_TRY(build_main_webview(app, std::move(o)));

  if (fitted) {
    const Rect& f = fitted->frame;
    // The saved placement is a wish: a window manager that refuses it leaves its own.
    (void)window->set_position({round_clamped<std::int32_t>(f.x), round_clamped<std::int32_t>(f.y)});
    (void)window->set_size({round_clamped<std::uint32_t>(f.w), round_clamped<std::uint32_t>(f.h)});
  }
  // The frame is recorded at once, so a quit before any move still saves it. Without a fitted
  // frame it stays empty, and save_placement then writes nothing.
  auto& state = main_placement(app);
  state.frame.with_lock(
      [&](std::optional<Rect>& frame) { frame = fitted ? std::optional(fitted->frame) : std::nullopt; });
  // A usable saved placement decides by its own flag; otherwise a small screen starts maximized.
  // The flag waits for reveal_main_window.
  state.first_show_maximize = fitted ? saved_maximized : size.small_screen;
  return window;
}

// exchange reads and clears the flag in one step, so only the first showing maximizes, and a
// window the user has restored since is left alone.
void reveal_main_window(platform::AppHandle& app, platform::Window& window) {
  // Each step is a request to the window manager; showing goes on when one is refused.
  if (main_placement(app).first_show_maximize.exchange(false)) (void)window.maximize();
  (void)window.show();
  (void)window.set_focus();
}

// A minimized window, or one whose state cannot be read, changes nothing. A maximized one updates
// only the flag, so the frame keeps the normal size to return to.
void record_main_placement(platform::AppHandle& app, platform::Window& window) {
  auto& state = main_placement(app);
  auto minimized = window.is_minimized();
  if (!minimized || *minimized) return;
  auto maximized = window.is_maximized();
  state.maximized = maximized ? *maximized : false;
  if (maximized && *maximized) return;
  auto pos = window.outer_position();
  auto size = window.inner_size();
  if (!pos || !size) return;
  state.frame.with_lock([&](std::optional<Rect>& frame) {
    frame = Rect{double(pos->x), double(pos->y), double(size->width), double(size->height)};
  });
}

namespace {

// Copies the frame out first, so the lock is not held during the file write. An empty frame leaves
// the existing window.json as it is.
void save_placement(MainPlacement& state) {
  std::optional<Rect> frame = state.frame.read([](const std::optional<Rect>& f) { return f; });
  if (!frame) return;
  auto dir = data_dir();
  if (!dir) return;
  // Whole-file replace: the debounced writer and a close or quit can write
  // at the same moment, and each must leave one complete file.
  if (auto w = atomic_write(*dir / "window.json", serialize_placement(*frame, state.maximized)); !w)
    spdlog::warn("window.json not written: {}", w.error().message);
}

}  // namespace

void save_window_state(platform::AppHandle& app) { save_placement(main_placement(app)); }

// Records the new state at once but delays the write: a drag with many events ends in a save about
// 500 ms later instead of one per event.
void main_window_changed(platform::AppHandle& app, platform::Window& window) {
  record_main_placement(app, window);
  auto shared = app.states().get_or_make<MainPlacement>();
  auto& state = *shared;
  DebouncedWriter* writer = state.writer.with_lock([&](std::unique_ptr<DebouncedWriter>& w) {
    if (!w) {
      // The writer lives inside the placement record, so its callback holds the record weakly; a
      // strong pointer would keep both alive for good.
      std::weak_ptr<MainPlacement> weak = shared;
      w = std::make_unique<DebouncedWriter>(
          [weak] {
            if (auto s = weak.lock()) save_placement(*s);
          },
          std::chrono::milliseconds(500), *state.clock);
    }
    return w.get();
  });
  writer->schedule();
}

// The flag is set first, then the last placement is recorded and written directly, since a write
// still waiting in the debouncer might come too late. Without a main window, the last recorded
// placement is saved.
void begin_quit(platform::AppHandle& app) {
  main_placement(app).quitting = true;
  if (auto w = app.get_window(kMainLabel)) record_main_placement(app, *w);
  save_window_state(app);
}

bool quitting(platform::AppHandle& app) { return main_placement(app).quitting; }

}  // namespace tovix::app
