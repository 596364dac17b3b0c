// screen_look of a window against a raw libatspi walk of the same tree in the
// same run: the GTK form of tests/peers/gtk_app and gtk3-widget-factory.
// Then acting: 1,000 CJK characters typed into the form's entry by type_text
// and by `xdotool type` (each read back whole), and the JPEG of a 3840×2160
// capture (the screen tiled 2×2) by encode_capture_jpeg and by
// `cjpeg -quality 80` on the same pixels.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.hpp"
#include "screen/actions.hpp"
#include "screen/capture.hpp"
#include "screen/screen.hpp"

namespace {

using namespace tovix;
using Clock = std::chrono::steady_clock;

// Returns how many nodes were visited, and throws away what it reads, since only the cost of the
// calls counts. A null child adds 0, and so does a node below depth 64, which bounds the recursion
// if a tree loops back on itself. The caller keeps its reference to `obj`; the references taken
// here on children, state sets and components are dropped here.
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

// Takes a copy, so the caller's samples keep their order. The samples must not be empty. An even
// count gives the upper of the two middle values: 4 samples give index 2, the third smallest; 15
// give index 7.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns as soon as the fork is done, so the program may have no window yet, and a failed exec
// does not show here. main stops and reaps the child.
pid_t start(const char* program) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp(program, program, static_cast<char*>(nullptr));
    // _exit and not exit: the child must not flush stdio buffers copied from the parent or run its
    // exit handlers.
    _exit(127);
  }
  return pid;
}

// False means the window could not be found or read yet, and main tries again. True means the line
// was printed, whether or not the ratio met the goal.
bool measure(screen::ScreenState& state, const std::string& app, int rounds, double goal) {
  auto windows = screen::list_app_windows(*state.backend, state.processes);
  auto resolved = screen::resolve_app(app, windows);
  if (!resolved) return false;
  auto window = screen::pick_window(*resolved, std::nullopt);
  if (!window) return false;
  screen::SnapshotContext ctx{.backend = *state.backend};
  auto first = screen::take_snapshot(ctx, *window);
  // Fewer than 5 elements counts as not ready, so a window that is still filling is not timed.
  // This snapshot is outside the timing and gives the "listed" count.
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
        // Setting `frame` ends both loops and keeps the reference that came with the child; it is
        // released after the last round. Frames that do not match are released at once.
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
    // Comes after t1, so clearing the cache is charged to the raw walk.
    atspi_accessible_clear_cache(frame);
    nodes = raw_walk(frame);
    auto t2 = Clock::now();
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    raw.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  g_object_unref(frame);
  // The ratio of two medians, so one slow round on either side hardly moves it: 7.5 ms against 5
  // ms gives 1.50.
  double ratio = median(ours) / median(raw);
  fmt::print(
      "{:<16} {:>4} nodes, {:>3} listed   screen_look {:7.2f} ms   raw libatspi walk {:7.2f} ms   ratio {:.2f} "
      "(goal <= {:.1f})\n",
      app, nodes, first->elements.size(), median(ours), median(raw), ratio, goal);
  return true;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Until the entry holds `want` (at most 120 s); false when it never does.
bool wait_value(platform::ScreenBackend& b, const platform::ElementRef& entry, const std::string& want) {
  auto end = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < end) {
    // The whole value must match, so text that is still arriving does not count. The 20 ms pause
    // between reads is also how coarse the measured time is.
    if (b.read_element(entry).value == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool measure_typing(screen::ScreenState& state) {
  auto& b = *state.backend;
  auto windows = screen::list_app_windows(b, state.processes);
  auto resolved = screen::resolve_app("tovix-gtk-app", windows);
  if (!resolved) return false;
  auto window = screen::pick_window(*resolved, std::nullopt);
  if (!window) return false;
  screen::SnapshotContext ctx{.backend = b};
  auto snap = screen::take_snapshot(ctx, *window);
  if (!snap) return false;
  auto entry = std::ranges::find_if(snap->elements, [](const screen::UiElement& e) {
    return e.label == "验证码" && e.control_type == "Edit";  // the entry, not its label
  });
  if (entry == snap->elements.end()) return false;
  std::string text;
  const std::string kChars = "的一是不了人我在有他这为之大来以个中上们";
  // Each of these characters takes 3 bytes in UTF-8, so the text is 1,000 characters but 3,000
  // bytes.
  for (int i = 0; i < 50; ++i) text += kChars;  // 20 characters × 50
  auto path = std::filesystem::temp_directory_path() / "tovix-bench-cjk.txt";
  // The unnamed stream closes at the end of the statement, so the file is complete before xdotool
  // opens it.
  std::ofstream(path, std::ios::binary) << text;
  auto prepare = [&] {
    (void)b.set_text(entry->element, "");  // an empty box either way; a failure shows in the read-back
    // xdotool types into whatever has the keyboard focus, so the window and then its entry must
    // have it before typing starts.
    b.activate_window(window->handle);
    b.focus_element(entry->element);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  prepare();
  auto t0 = Clock::now();
  bool ours_ok = screen::type_text(b, window->handle, text) && wait_value(b, entry->element, text);
  double ours = seconds_since(t0);
  // Empties the entry again, outside the timing; otherwise the second text would join the first
  // and the comparison with `text` could not succeed.
  prepare();
  t0 = Clock::now();
  bool theirs_ok =
      std::system(("xdotool type --file " + path.string()).c_str()) == 0 && wait_value(b, entry->element, text);
  double theirs = seconds_since(t0);
  std::filesystem::remove(path);
  fmt::print("typing 1000 CJK   type_text {:6.2f} s{}   xdotool type {:6.2f} s{}   ratio {:.2f} (goal <= 1.5)\n", ours,
             ours_ok ? "" : " (text not whole)", theirs, theirs_ok ? "" : " (text not whole)", ours / theirs);
  return ours_ok && theirs_ok;
}

bool measure_jpeg(int rounds) {
  auto screen_pixels = platform::capture_primary_screen();
  if (!screen_pixels) return false;
  // The screen tiled 2×2 stands in for a 3840×2160 capture.
  platform::ScreenImage big{screen_pixels->width * 2, screen_pixels->height * 2, {}};
  big.rgb.resize(std::size_t(big.width) * big.height * 3);
  // For a 1920×1080 screen in_row is 5,760 bytes and out_row 11,520. Row 1080 of the big picture
  // takes screen row 0 again and writes it at byte 12,441,600 and, for the right half, at
  // 12,447,360.
  std::size_t in_row = std::size_t(screen_pixels->width) * 3, out_row = in_row * 2;
  for (std::uint32_t y = 0; y < big.height; ++y)
    for (int half = 0; half < 2; ++half)
      std::copy_n(screen_pixels->rgb.data() + (y % screen_pixels->height) * in_row, in_row,
                  big.rgb.data() + y * out_row + half * in_row);
  auto dir = std::filesystem::temp_directory_path();
  auto ppm = dir / "tovix-bench-capture.ppm", jpg = dir / "tovix-bench-capture.jpg";
  {
    // A binary PPM is this short header followed by the same packed RGB bytes as `rgb`. The inner
    // block closes the file before cjpeg reads it.
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << big.width << " " << big.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(big.rgb.data()), std::streamsize(big.rgb.size()));
  }
  std::vector<double> ours, theirs;
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    auto picture = screen::encode_capture_jpeg(big);
    ours.push_back(seconds_since(t0) * 1000);
    if (!picture) return false;
    bytes = picture->jpeg.size();
    t0 = Clock::now();
    // This side's time includes starting a shell and cjpeg, reading the PPM and writing the JPEG;
    // ours encodes from memory to memory.
    auto cmd = "cjpeg -quality 80 -outfile " + jpg.string() + " " + ppm.string();
    if (std::system(cmd.c_str()) != 0) return false;
    theirs.push_back(seconds_since(t0) * 1000);
  }
  auto their_bytes = std::filesystem::file_size(jpg);
  std::filesystem::remove(ppm);
  std::filesystem::remove(jpg);
  fmt::print(
      "jpeg 3840x2160    encode_capture_jpeg {:7.2f} ms ({} bytes, 1920x1080)   cjpeg -quality 80 {:7.2f} ms ({} "
      "bytes, "
      "3840x2160)   ratio {:.2f} (goal <= 1.0)\n",
      median(ours), bytes, median(theirs), their_bytes, median(ours) / median(theirs));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // At least 3 rounds: a missing number means 15, and text that is not a number reads as 0 and
  // becomes 3.
  int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  // Another form may be started instead, but it is still looked up as "tovix-gtk-app" below, so it
  // must be found under that name.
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
    // Both programs are still starting, so each window is tried up to 100 times, with 100 ms
    // before each pass, and left alone once measured.
    for (int i = 0; i < 100 && !(ok_a && ok_b); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ok_a) ok_a = measure(state, "tovix-gtk-app", rounds, 1.5);
      if (!ok_b) ok_b = measure(state, "Widget Factory", rounds, 1.5);
    }
    rc = ok_a && ok_b ? 0 : 1;
    if (rc) fmt::print(stderr, "a window could not be read\n");
    // Runs even when a window above failed; this and the JPEG part can turn rc to 1 but never back
    // to 0.
    if (!measure_typing(state)) rc = 1;
    // 15 rounds give 5 here, and 6 give 3, not 2.
    if (!measure_jpeg(std::max(3, rounds / 3))) rc = 1;
  }
  // Reached without accessibility too, so both children are stopped and reaped on either path.
  kill(a, SIGTERM);
  kill(b, SIGTERM);
  waitpid(a, nullptr, 0);
  waitpid(b, nullptr, 0);
  return rc;
}
