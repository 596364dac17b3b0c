// The tray icon and its flyout, the icon's and the pet's menus, the quit
// guard, and the one-time word that Tovix still runs after its window closed.
#include "app/windows/tray.hpp"

#include <png.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/bridge/commands.hpp"
#include "app/bridge/shell.hpp"
#include "app/start/deep_links.hpp"
#include "app/start/hooks.hpp"
#include "app/start/quit.hpp"
#include "app/state/app_state.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/toasts.hpp"
#include "core/fs.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"

namespace tovix::app {

namespace bj = boost::json;
using platform::RgbaImage;

namespace {

constexpr std::string_view kPetLabel = "pet";
constexpr char kToldMarker[] = ".tray-told";
constexpr std::string_view kStillRunningTitle = "Tovix 还在托盘里";
constexpr std::string_view kStillRunningBody = "它接着替你办事。要退出，右键托盘图标。";
// No tray shows the icon: the way back is the desktop's application menu.
constexpr std::string_view kStillRunningBodyNoTray = "它接着替你办事。再从应用菜单打开 Tovix 就回来了。";
// A default icon larger than this is not a tray icon: the transparent one stands.
constexpr std::uint32_t kMaxIconSide = 1024;

// The tray's process-wide values.
struct TrayRecord {
  std::atomic<std::uint64_t> flyout_blur{0};  // now_millis when the flyout last hid itself
  // The reason to ask before quitting; empty means a quit goes ahead at once.
  Guarded<std::optional<std::string>> quit_guard;
  Guarded<std::optional<RgbaImage>> base_icon;  // tray_icon_image, decoded once
};

// The reference stays valid after the returned pointer is gone because the app's states keep the
// record.
TrayRecord& tray_record(platform::AppHandle& app) { return *app.states().get_or_make<TrayRecord>(); }

RgbaImage transparent_icon() { return {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)}; }

RgbaImage base_icon(platform::AppHandle& app) {
  // Decoding happens under the lock, so two callers cannot both do it. The caller gets a copy and
  // may draw on it freely.
  return tray_record(app).base_icon.with_lock([&](std::optional<RgbaImage>& icon) {
    if (!icon) icon = tray_icon_image(app.context().icon_png);
    return *icon;
  });
}

// Changes the settings, then takes a snapshot, so the page event carries the new values. Without
// an app state nothing happens.
void change_pet_setting(platform::AppHandle& app, const std::function<void(Settings&)>& fn) {
  auto state = app_state(app);
  if (!state) return;
  state->settings->change(fn);
  Settings s = state->settings->snapshot();
  app_services(app).apply_pet_prefs(app);
  emit_pet_prefs(app, s);
}

}  // namespace

RgbaImage tray_icon_image(std::string_view icon_png) {
  if (icon_png.empty()) return transparent_icon();
  png_image image{};
  // libpng's simplified reader checks this field and refuses an image whose version is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, icon_png.data(), icon_png.size())) return transparent_icon();
  // The header is read but no pixels yet, so the size is checked before the buffer is allocated;
  // at the limit that is 1024 * 1024 * 4 bytes, 4 MiB. Leaving here without finish_read means the
  // reader's state has to be freed by hand.
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide || image.height > kMaxIconSide) {
    png_image_free(&image);
    return transparent_icon();
  }
  // Must come before PNG_IMAGE_SIZE, which works out the bytes per pixel from the format: RGBA
  // takes 4, so 32 by 32 gives 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return transparent_icon();
  }
  return out;
}

std::string badge_tooltip(std::uint32_t waiting, bool working) {
  if (waiting > 0 && working) return fmt::format("Tovix · {} 件等你 · 在干活", waiting);
  if (waiting > 0) return fmt::format("Tovix · {} 件等你", waiting);
  if (working) return "Tovix · 在干活";
  return "Tovix";
}

RgbaImage badge_icon(const RgbaImage& base, std::uint32_t waiting) {
  if (waiting == 0) return base;
  RgbaImage out = base;
  // Single-precision throughout: the dot's edge pixels depend on it.
  float w = float(base.width), h = float(base.height);
  // The dot sits in the top right corner, half a pixel from both edges. For a 32 by 32 icon r is
  // 7.04 and the centre is (24.46, 7.54); on icons under about 14 pixels the radius stays at 3 so
  // the dot remains visible.
  float r = std::max(std::min(w, h) * 0.22f, 3.0f);
  float cx = w - r - 0.5f, cy = r + 0.5f;
  for (std::uint32_t l = 0; l < base.height; ++l) {
    for (std::uint32_t c = 0; c < base.width; ++c) {
      // The distance is measured from the pixel's centre, hence the added half.
      float dx = float(c) + 0.5f - cx, dy = float(l) + 0.5f - cy;
      float d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t* p = out.pixels.data() + (std::size_t(l) * base.width + c) * 4;
      // Pixels deeper than 1.2 inside the edge get the fill colour, and the rest up to r a white
      // ring that sets the dot off from the icon. Pixels outside keep the base.
      if (d <= r - 1.2f) {
        p[0] = 0x9A, p[1] = 0x5F, p[2] = 0x14, p[3] = 0xFF;
      } else if (d <= r) {
        std::fill(p, p + 4, std::uint8_t(0xFF));
      }
    }
  }
  return out;
}

platform::Point flyout_position(const platform::Rect& icon, double e, const std::vector<platform::Monitor>& monitors) {
  // The flyout's constants are scaled by e to match the units of the icon and monitor rectangles.
  double m = kFlyoutMargin * e, W = kFlyoutWidth * e, H = kFlyoutHeight * e;
  // The first choice is centred above the icon. It stands unclamped when no monitor holds the
  // icon.
  double x = icon.x + icon.w / 2 - W / 2;
  double y = icon.y - H - m;
  auto holds = [&](const platform::Monitor& mon) {
    // The full bounds are preferred because a tray icon usually sits in a panel, which the work
    // area leaves out. The right and bottom edges are exclusive, so an icon on the seam of two
    // monitors belongs to just one.
    const platform::Rect& b = mon.bounds.w > 0 && mon.bounds.h > 0 ? mon.bounds : mon.work_area;
    return icon.x >= b.x && icon.x < b.x + b.w && icon.y >= b.y && icon.y < b.y + b.h;
  };
  if (auto it = std::ranges::find_if(monitors, holds); it != monitors.end()) {
    const platform::Rect& wa = it->work_area;
    double lo = wa.x + m, hi = wa.x + wa.w - W - m;
    // A work area narrower than the flyout and both margins: its left edge.
    x = hi < lo ? lo : std::clamp(x, lo, hi);
    // Above an icon in a top panel there is no room, so the flyout hangs from the top of the work
    // area instead. In the lower half it stays above the icon, but no lower than the margin
    // allows.
    if (icon.y < wa.y + wa.h / 2)
      y = wa.y + m;  // the icon is in the upper half: a panel at the top
    else
      y = std::min(y, wa.y + wa.h - H - m);
  }
  return {round_clamped<std::int32_t>(x), round_clamped<std::int32_t>(y)};
}

std::uint64_t now_millis(const Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  // A clock set before the epoch gives 0 instead of wrapping to a huge unsigned number.
  return ms > 0 ? std::uint64_t(ms) : 0;
}

void on_flyout_blurred(platform::AppHandle& app) {
  // on_tray_click reads this time to tell a click that has just closed the flyout from one that
  // should open it.
  tray_record(app).flyout_blur = now_millis(*app_services(app).clock);
  if (auto flyout = app.get_window(kFlyoutLabel)) (void)flyout->hide();  // a flyout that stays is shut by a click
}

void on_tray_click(platform::AppHandle& app, const platform::TrayEvent& event) {
  // Only the release of the left button counts, so one click, which reports press and release,
  // toggles once.
  if (event.kind != platform::TrayEventKind::click || event.button != platform::TrayButton::left || !event.released)
    return;
  auto flyout = app.get_window(kFlyoutLabel);
  if (!flyout) return;
  if (flyout->is_visible().value_or(false)) {
    (void)flyout->hide();
    return;
  }
  std::uint64_t now = now_millis(*app_services(app).clock), blur = tray_record(app).flyout_blur;
  // Clicking the icon while the flyout is open can blur and hide it before the click arrives here;
  // without this pause the same click would open it again. A clock that ran backwards counts as no
  // time passed, which avoids unsigned wrap-around.
  if ((now > blur ? now - blur : 0) < kFlyoutReopenMillis) return;
  // The position is set before show(), so the flyout does not appear in its old place first.
  double scale = flyout->scale_factor().value_or(1.0);
  auto monitors = app.monitors().value_or(std::vector<platform::Monitor>{});
  (void)flyout->set_position(flyout_position(event.icon, scale, monitors));
  (void)flyout->show();
  (void)flyout->set_focus();
  (void)app.emit_to(kFlyoutLabel, "flyout-shown", nullptr);
}

void on_tray_menu_item(platform::AppHandle& app, const std::string& item) {
  if (item == "open") {
    open_main_window(app);
  } else if (item == "quit") {
    quit_with_guard(app);
  }
}

// Passing nullopt lifts the guard.
void set_quit_guard(platform::AppHandle& app, std::optional<std::string> reason) {
  tray_record(app).quit_guard.with_lock([&](std::optional<std::string>& guard) { guard = std::move(reason); });
}

std::optional<std::string> quit_guard_reason(platform::AppHandle& app) {
  return tray_record(app).quit_guard.read([](const std::optional<std::string>& g) { return g; });
}

void quit_with_guard(platform::AppHandle& app) {
  auto reason = quit_guard_reason(app);
  // The question is asked by the main page, so without a main window nobody could answer it and
  // the app quits straight away.
  if (reason && app.get_window(kMainLabel)) {
    open_main_window(app);
    (void)app.emit_to(kMainLabel, "quit-confirm", bj::value(*reason));  // the page asks, then quits with force
    return;
  }
  quit_now(app);
}

bj::object serialize_pet_prefs(const Settings& s) {
  bj::object o;
  o["on"] = s.pet;
  o["top"] = s.pet_top;
  // Normalized on the way out, so the page does not see a raw stored size.
  o["size"] = normalize_pet_size(s.pet_size);
  o["paused"] = s.pet_paused;
  return o;
}

void emit_pet_prefs(platform::AppHandle& app, const Settings& s) { app.emit("pet-prefs", serialize_pet_prefs(s)); }

void on_pet_menu_item(platform::AppHandle& app, const std::string& item) {
  if (item == "pet-board" || item == "pet-settings") {
    open_main_window(app);
    app.emit("go", item == "pet-board" ? "chats" : "settings");
  } else if (item == "pet-open") {
    open_main_window(app);
  } else if (item == "pet-talk") {
    (void)app.emit_to(kPetLabel, "pet-talk", nullptr);  // no pet window: nobody to talk
  } else if (item == "pet-pause") {
    // The flip happens inside the change, on the value held there, not on an earlier snapshot.
    change_pet_setting(app, [](Settings& s) { s.pet_paused = !s.pet_paused; });
  } else if (item == "pet-home") {
    change_pet_setting(app, [](Settings& s) { s.pet_anchor.reset(); });
  } else if (item == "pet-hide") {
    change_pet_setting(app, [](Settings& s) { s.pet = false; });
  }
}

void tell_still_running_once(platform::AppHandle& app, const std::filesystem::path& dir, bool tray_shown) {
  auto marker = dir / kToldMarker;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as told. A failed lookup
  // yields a type other than not_found and stays silent too.
  if (std::filesystem::symlink_status(marker, ec).type() != std::filesystem::file_type::not_found) return;
  // The marker is written before the toast: if it cannot be written, nothing is said now, since
  // the message would otherwise come back at every close.
  if (auto written = atomic_write(marker, "1"); !written) {
    spdlog::info("the tray toast waits for the next close: {}", written.error().message);
    return;
  }
  ToastRequest toast;
  toast.title = kStillRunningTitle;
  toast.body = tray_shown ? kStillRunningBody : kStillRunningBodyNoTray;
  show_toast(app, std::move(toast));
}

void register_tray_commands() {
  register_command_body("set_tray_badge", [](CommandCall call) {
    // A count that cannot be read as an unsigned integer becomes 0, which shows no dot.
    auto waiting = std::uint32_t(json::as_uint64(call.args.at("waiting")).value_or(0));
    bool working = call.args.at("working").as_bool();
    // The badge is drawn on a fresh copy of the base icon each time, so dots do not pile up and a
    // count of 0 brings back the bare icon. Without a tray the command still succeeds.
    if (auto icon = platform::trays().get(kTrayId)) {
      (void)icon->set_tooltip(badge_tooltip(waiting, working));
      (void)icon->set_icon(badge_icon(base_icon(*call.app), waiting));
    }
    call.reply.resolve(nullptr);
  });
  register_command_body("set_quit_guard", [](CommandCall call) {
    // A missing reason clears the guard, so the page uses one command to set and lift it.
    set_quit_guard(*call.app, json::opt_string(call.args, "reason").value_or(std::nullopt));
    call.reply.resolve(nullptr);
  });
  register_command_body("quit_app", [](CommandCall call) {
    // An absent or unreadable force counts as false, so the guard is asked.
    bool force = json::opt_bool(call.args, "force").value_or(std::nullopt).value_or(false);
    auto* app = call.app;
    call.reply.resolve(nullptr);  // the page hears back before the loop ends
    if (force)
      quit_now(*app);
    else
      quit_with_guard(*app);
  });
}

void add_tray_services(Services& services) {
  // The callbacks keep the app's address, so it must outlive the tray icon. A failed build is
  // returned to the caller as its status.
  services.build_tray = [](platform::AppHandle& app, const std::vector<MenuItem>& menu) -> Status {
    platform::TrayOptions o;
    o.id = kTrayId;
    o.tooltip = "Tovix";
    o.icon = base_icon(app);
    for (const auto& item : menu) o.menu.push_back({item.id, item.text});
    platform::AppHandle* handle = &app;
    o.on_event = [handle](const platform::TrayEvent& e) { on_tray_click(*handle, e); };
    o.on_menu = [handle](const std::string& id) { on_tray_menu_item(*handle, id); };
    TOVIX_TRY(platform::trays().build(std::move(o)));
    return {};
  };
}

}  // namespace tovix::app
