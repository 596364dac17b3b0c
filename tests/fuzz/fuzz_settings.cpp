// Feeds arbitrary bytes to the readers of the program's own files: as
// settings.json (strict reading, else the damaged file kept aside and the
// fields salvaged) and as window.json's placement. A read record always
// writes out as a file that reads back as the same record.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/state/settings.hpp"
#include "app/windows/main_window.hpp"

#include <spdlog/spdlog.h>

namespace fs = std::filesystem;
using namespace tovix::app;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tovix-fuzz-settings-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Boost.JSON 1.81 reads some extreme numbers (3e86) one unit in the last
// place off, so a frame read back from its own text may differ by that much.
bool close_to(double a, double b) {
  return a == b || std::fabs(a - b) <= 4e-16 * std::fmax(std::fabs(a), std::fabs(b));
}
bool same_frame(const tovix::platform::Rect& a, const tovix::platform::Rect& b) {
  return close_to(a.x, b.x) && close_to(a.y, b.y) && close_to(a.w, b.w) && close_to(a.h, b.h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The damaged-file warnings would drown the fuzzer's own output.
  spdlog::set_level(spdlog::level::off);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path& dir = scratch();
  {
    std::ofstream out(dir / "settings.json", std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
  }
  Settings s = read_settings_file(dir);
  {
    std::ofstream out(dir / "settings.json", std::ios::binary | std::ios::trunc);
    out << serialize_settings(s);
  }
  if (!(read_settings_file(dir) == s)) std::abort();

  if (auto p = parse_placement(text)) {
    auto back = parse_placement(serialize_placement(p->frame, p->maximized));
    if (!back || !same_frame(back->frame, p->frame) || back->maximized != p->maximized) std::abort();
    std::vector<tovix::platform::Monitor> monitors(1);
    monitors[0].work_area = {0, 0, 1920, 1080};
    monitors[0].scale = 1;
    if (auto fitted = fit_placement(p->frame, monitors)) {
      const auto& f = fitted->frame;
      if (f.x < 0 || f.y < 0 || f.x + f.w > 1920 + 1e-6 || f.y + f.h > 1080 + 1e-6) std::abort();
    }
  }
  return 0;
}
