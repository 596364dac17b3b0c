#include <spdlog/spdlog.h>

#include "app/start/hooks.hpp"
#include "app/state/paths.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"

namespace tovix::app {

namespace {

void on_main_window_event(platform::AppHandle& app, const platform::WindowEvent& event) {
  auto window = app.get_window(kMainLabel);
  if (!window) return;
  if (event.kind == "moved" || event.kind == "resized") {
    main_window_changed(app, *window);
    return;
  }
  if (event.kind == "close-requested") {
    if (quitting(app)) return;  // the quit flow closes it for real
    if (event.prevent_close) event.prevent_close();
    (void)app.emit_to(kMainLabel, "main-closed", nullptr);  // a page already gone needs no word
    record_main_placement(app, *window);
    save_window_state(app);
    (void)window->hide();  // a window the system will not hide stays as it is
    auto dir = data_dir();
    if (!dir) return;
    auto icon = platform::trays().get(kTrayId);
    tell_still_running_once(app, *dir, icon && icon->shown());
  }
}

}  // namespace

void on_window_event(platform::AppHandle& app, const platform::WindowEvent& event) {
  if (event.window == kMainLabel) on_main_window_event(app, event);
  if (event.window == kFlyoutLabel && event.kind == "blurred") on_flyout_blurred(app);
}

}  // namespace tovix::app
