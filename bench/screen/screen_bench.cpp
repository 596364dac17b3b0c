// screen_look of a window against a raw libatspi walk of the same tree in the
// same run: the GTK form of tests/peers/gtk_app and gtk3-widget-factory.
// Both read afresh each round (the raw walk clears libatspi's cache first)
// and read name, role, states and extents of every node they visit; ours goes
// over its own D-Bus connection, also reads interfaces and values, applies
// the walk rules (off-screen subtrees are not entered) and renders the text.
#include <atspi/atspi.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.hpp"
#include "screen/screen.hpp"

namespace {

using namespace tovix;
using Clock = std::chrono::steady_clock;

std::size_t raw_walk(AtspiAccessible* obj, int depth = 0) {
  if (!obj || depth > 64) return 0;
  std::size_t n = 1;
  g_free(atspi_accessible_get_role_name(obj, nullptr));
  g_free(atspi_accessible_get_name(obj, nullptr));
  if (auto* states = atspi_accessible_get_state_set(obj)) g_object_unref(states);
  if (auto* comp = atspi_accessible_get_component_iface(obj)) {
    g_free(atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, nullptr));
    g_object_unref(comp);
  }
  int kids = atspi_accessible_get_child_count(obj, nullptr);
  for (int i = 0; i < kids; ++i) {
    AtspiAccessible* c = atspi_accessible_get_child_at_index(obj, i, nullptr);
    n += raw_walk(c, depth + 1);
    if (c) g_object_unref(c);
  }
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t start(const char* program) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool measure(screen::ScreenState& state, const std::string& app, int rounds, double goal) {
  auto windows = screen::list_app_windows(*state.backend, state.processes);
  auto resolved = screen::resolve_app(app, windows);
  if (!resolved) return false;
  auto window = screen::pick_window(*resolved, std::nullopt);
  if (!window) return false;
  screen::SnapshotContext ctx{.backend = *state.backend};
  auto first = screen::take_snapshot(ctx, *window);
  if (!first || first->elements.size() < 5) return false;
  platform::DesktopWindow dw{
      .handle = window->handle, .pid = window->pid, .title = window->title, .frame = window->frame};
  auto root = state.backend->window_element(dw);
  if (!root) return false;
  // The frame object behind the backend's reference, for the raw walk.
  AtspiAccessible* frame = nullptr;
  {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !frame; ++i) {
      AtspiAccessible* a = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (a && atspi_accessible_get_process_id(a, nullptr) == window->pid) {
        int n = atspi_accessible_get_child_count(a, nullptr);
        for (int j = 0; j < n && !frame; ++j) {
          AtspiAccessible* f = atspi_accessible_get_child_at_index(a, j, nullptr);
          gchar* name = f ? atspi_accessible_get_name(f, nullptr) : nullptr;
          // The window's frame: the one named by its title, else the app's only frame.
          if (name && (window->title == name || n == 1))
            frame = f;
          else if (f)
            g_object_unref(f);
          g_free(name);
        }
      }
      if (a) g_object_unref(a);
    }
    g_object_unref(desktop);
  }
  if (!frame) return false;
  std::vector<double> ours, raw;
  std::size_t nodes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    auto snap = screen::take_snapshot(ctx, *window);
    auto text = snap ? screen::snapshot_tree_text(*snap, "", 40) : std::string();
    auto t1 = Clock::now();
    atspi_accessible_clear_cache(frame);
    nodes = raw_walk(frame);
    auto t2 = Clock::now();
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    raw.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  g_object_unref(frame);
  double ratio = median(ours) / median(raw);
  fmt::print(
      "{:<16} {:>4} nodes, {:>3} listed   screen_look {:7.2f} ms   raw libatspi walk {:7.2f} ms   ratio {:.2f} "
      "(goal <= {:.1f})\n",
      app, nodes, first->elements.size(), median(ours), median(raw), ratio, goal);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const char* form = argc > 2 ? argv[2] : "tovix-gtk-app";
  pid_t a = start(form);
  pid_t b = start("gtk3-widget-factory");
  auto state = screen::make_screen_state(platform::open_screen_backend());
  int rc = 1;
  if (!state.start_error.empty()) {
    fmt::print(stderr, "no accessibility: {}\n", state.start_error);
  } else {
    fmt::print("median of {} rounds each\n", rounds);
    bool ok_a = false, ok_b = false;
    for (int i = 0; i < 100 && !(ok_a && ok_b); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ok_a) ok_a = measure(state, "tovix-gtk-app", rounds, 1.5);
      if (!ok_b) ok_b = measure(state, "Widget Factory", rounds, 1.5);
    }
    rc = ok_a && ok_b ? 0 : 1;
    if (rc) fmt::print(stderr, "a window could not be read\n");
  }
  kill(a, SIGTERM);
  kill(b, SIGTERM);
  waitpid(a, nullptr, 0);
  waitpid(b, nullptr, 0);
  return rc;
}
