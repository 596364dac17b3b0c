// The application's fixed configuration, built once before the first window.
#include <fmt/format.h>

#include <array>
#include <charconv>

#include "app/start/hooks.hpp"
#include "app/state/paths.hpp"
#include "core/url.hpp"
#include "core/version.hpp"
#include "update/settings.hpp"

#if TOVIX_HAVE_UI_ASSETS
#include "ui/assets.hpp"
#endif

namespace tovix::app {

namespace detail {
// app/icons/tovix.png, embedded by the build.
extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;
}  // namespace detail

namespace bj = boost::json;

namespace {

// Compiled into every build, since build_app_context parses it whatever the build type, while
// build_config publishes it only where NDEBUG is undefined.
constexpr std::string_view kDevServer = "http://localhost:5173/";
// The voice-call vendor's media cloud, which its SDK reaches from the page.
constexpr std::string_view kVoiceMediaSources = "https://*.volcvideo.com https://*.volces.com";

// Framework commands granted to the pages of "main", "pet" and "tray": the
// default sets of the core modules and of the autostart and notification
// plugins, and ten window commands beyond the default set. The deep-link and
// updater plugins give the pages nothing.
struct Module {
  std::string_view name;
  // An initializer_list does not own its elements. These stay valid because kGranted is a
  // namespace-scope aggregate and the backing arrays live as long as it does; a Module assigned
  // from a temporary list would dangle.
  std::initializer_list<std::string_view> commands;
};

// clang-format off
const Module kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "framework_version", "version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "set_ignore_cursor_events", "set_position",
      "set_size", "show", "start_dragging", "theme", "title", "toggle_maximize"}},
};
// clang-format on

std::vector<std::string> granted_commands() {
  // Flattens the table in its own order, so event with emit becomes plugin:event|emit. The module
  // prefix keeps equal names apart: is_enabled stands under autostart, menu and window and gives
  // three separate grants.
  std::vector<std::string> out;
  for (const auto& m : kGranted)
    for (auto c : m.commands) out.push_back(fmt::format("plugin:{}|{}", m.name, c));
  return out;
}

// Builds the policy as one line. Under the CSP standard default-src covers the fetch kinds not
// named here, but base-uri and form-action do not fall back to it, so they are spelled out.
// Scripts lack the 'unsafe-inline' that styles have, so an inline script in a page does not run.
std::string content_security_policy() {
  const std::string app(platform::kAppOrigin), api(platform::kApiOrigin);
  // The size is fixed: a new directive needs a larger count to compile, and a count above the
  // number of entries leaves empty strings that the loop would join as stray separators.
  const std::array<std::string, 12> directives = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      fmt::format("img-src 'self' data: blob: {} {}", app, api),
      fmt::format("media-src 'self' data: blob: {} {}", app, api),
      "font-src 'self' data:",
      fmt::format("connect-src 'self' {} {} wss: ws://localhost:* ws://127.0.0.1:* {}", app, api, kVoiceMediaSources),
      "worker-src 'self' blob:",
      fmt::format("frame-src {}", app),
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
  };
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

// A version of three dot-separated decimal numbers.
bool is_semver(std::string_view v) {
  for (int part = 0; part < 3; ++part) {
    unsigned n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars takes no plus sign or leading space and reports overflow, so +1, an empty part
    // and a number too large for unsigned are all refused.
    if (ec != std::errc() || p == v.data()) return false;
    v.remove_prefix(std::size_t(p - v.data()));
    if (part < 2) {
      if (!v.starts_with('.')) return false;
      v.remove_prefix(1);
    }
  }
  return v.empty() || v.starts_with('-') || v.starts_with('+');
}

}  // namespace

namespace {
// The development server's address only in a development build: a release
// build names none, so nothing on that port counts as this program's own.
bj::object build_config() {
  bj::object b{{"frontendDist", "../dist"}};
#ifndef NDEBUG
  b["devUrl"] = kDevServer;
#endif
  return b;
}

// The Outlook window's Microsoft hosts, from the build's space-separated list.
bj::array mail_auth_hosts() {
  // Runs of spaces yield no empty host. With two spaces between a and b, the first find gives 1
  // and keeps a, the next gives 0 and keeps nothing, and the last finds no space, so substr takes
  // the remainder b and the loop ends. An empty list gives an empty array.
  bj::array hosts;
  std::string_view rest = TOVIX_MAIL_AUTH_HOSTS;
  while (!rest.empty()) {
    auto end = rest.find(' ');
    if (end != 0) hosts.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return hosts;
}
}  // namespace

// Both checks come before any field is filled, so a failure returns an error and no half-built
// context.
Result<platform::AppContext> build_app_context() {
  if (!is_semver(kVersion)) return fail("context", fmt::format("version {} is not a semantic version", kVersion));
  if (!url::parse(kDevServer)) return fail("context", "the development server address does not parse");

  platform::AppContext c;
  c.identifier = kBundleId;
  c.product_name = "Tovix";
  c.version = kVersion;
  c.csp = content_security_policy();
  // The scheme must match the one accepted() in deep_links.cpp tests for; a link under another
  // scheme is dropped there.
  c.plugins["deep-link"] = bj::object{{"desktop", bj::object{{"schemes", bj::array{"tovix"}}}}};
  c.plugins["updater"] = bj::object{
      {"endpoints", bj::array{bj::string(update::built_in_endpoint())}},
      {"pubkey", bj::string(update::built_in_pubkey())},
      {"linux", bj::object{{"installMode", "passive"}}},
  };
  c.permissions = {platform::CommandGrant{{"main", "pet", "tray"}, granted_commands()}};
  c.icon_png.assign(reinterpret_cast<const char*>(detail::app_icon_png), detail::app_icon_png_size);
#if TOVIX_HAVE_UI_ASSETS
  // Only the table's address is kept, so the table must outlive the context.
  c.assets = &ui::asset_table();
#endif
  c.config = bj::object{
      {"package", bj::object{{"name", "tovix-windows"}, {"authors", bj::array{}}}},
      {"build", build_config()},
      {"bundle", bj::object{{"icon", bj::array{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.ico"}}}},
      {"auth", bj::object{{"appleDomain", TOVIX_APPLE_DOMAIN},
                          {"githubDomain", TOVIX_GITHUB_DOMAIN},
                          {"mailHosts", mail_auth_hosts()}}},
  };
  return c;
}

}  // namespace tovix::app
