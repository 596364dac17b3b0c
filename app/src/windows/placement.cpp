// window.json's placement text both ways, and a saved frame fitted to the
// monitors.
#include <algorithm>
#include <cmath>

#include "app/windows/main_window.hpp"
#include "core/json.hpp"

namespace tovix::app {

using platform::Monitor;
using platform::Rect;

namespace {

// A shared area in square units, not a length: a 200 by 100 patch is exactly 20000 and still
// passes, because the test below is strictly less than.
constexpr double kMinOverlap = 20000.0;

}  // namespace

std::optional<Placement> parse_placement(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = v->get_object();
  const auto* frame = o.if_contains("frame");
  const auto* max = o.if_contains("maximized");
  if (!frame || !max || !frame->is_array() || !max->is_bool() || frame->get_array().size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto d = json::as_number(frame->get_array()[i]);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    n[i] = *d;
  }
  return Placement{{n[0], n[1], n[2], n[3]}, max->get_bool()};
}

std::string serialize_placement(const Rect& f, bool maximized) {
  std::string out = "{\"frame\":[";
  const double n[4] = {f.x, f.y, f.w, f.h};
  for (int i = 0; i < 4; ++i) {
    if (i) out += ',';
    out += json::format_double(n[i]);
  }
  out += "],\"maximized\":";
  out += maximized ? "true" : "false";
  out += '}';
  return out;
}

std::optional<FittedPlacement> fit_placement(const Rect& f, const std::vector<Monitor>& monitors) {
  // The negated comparisons also turn away NaN, which a plain `f.w < 1` would let through.
  if (!(f.w >= 1) || !(f.h >= 1) || monitors.empty()) return std::nullopt;
  double best = -1;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i].work_area;
    double ow = std::max(0.0, std::min(f.x + f.w, m.x + m.w) - std::max(f.x, m.x));
    double oh = std::max(0.0, std::min(f.y + f.h, m.y + m.h) - std::max(f.y, m.y));
    double overlap = ow * oh;
    if (overlap >= best) {  // a later monitor wins a tie
      best = overlap;
      chosen = i;
    }
  }
  // The overlap is judged per monitor, not summed: a frame with 15000 on each of two monitors is
  // given up.
  if (best < kMinOverlap) return std::nullopt;
  const Rect& m = monitors[chosen].work_area;
  // The size is cut before the position, so the upper bounds below never fall under the lower
  // ones, as std::clamp requires. On a work area from 0 to 1920, a frame at x 1800 and 800 wide
  // keeps its width and moves to 1120.
  double w = std::min(f.w, m.w), h = std::min(f.h, m.h);
  double x = std::clamp(f.x, m.x, m.x + m.w - w);
  double y = std::clamp(f.y, m.y, m.y + m.h - h);
  return FittedPlacement{{x, y, w, h}, chosen};
}

}  // namespace tovix::app
