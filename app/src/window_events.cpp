/*
 * Takes the window events that run_app_with subscribes to and ignores them.
 */
#include "app/hooks.hpp"

namespace tovix::app {

void on_window_event(platform::AppHandle&, const platform::WindowEvent&) {}

}  // namespace tovix::app
