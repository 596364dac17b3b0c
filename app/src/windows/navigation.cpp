/*
 * Decides what the program's windows may load and what is handed to the system. Navigation stays
 * inside the application's own address; a link for a new window, or one the user followed and the
 * policy refused, goes to open_if_external_scheme, which passes only web and mail links to
 * shell_open.
 */
#include "app/windows/navigation.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tovix::app {

// The application's own address always counts. Another URL counts only when a current page is
// given and shares its origin.
bool is_app_url(const url::Url& u, const url::Url* current) {
  if (u.scheme == platform::kAppScheme && u.host && *u.host == platform::kAppHost) return true;
  if (!current) return false;
  // Opaque origins ("null") are never equal to one another.
  std::string a = u.origin(), b = current->origin();
  return a != "null" && a == b;
}

bool on_navigation_policy(const std::string& text) {
  auto u = url::parse(text);
  if (u && is_app_url(*u)) return true;
  // Only the scheme is logged, so the rest of a refused address stays out of the log.
  spdlog::info("navigation refused: {}", u ? u->scheme + ":" : std::string("(not a URL)"));
  return false;
}

void on_new_window_open_external(platform::AppHandle& app, const std::string& text) {
  open_if_external_scheme(app, text);
}

// The parsed scheme decides, so a file: link or text that does not parse is dropped silently.
void open_if_external_scheme(platform::AppHandle& app, const std::string& text) {
  auto u = url::parse(text);
  if (!u) return;
  if (u->scheme == "mailto" || u->scheme == "https" || u->scheme == "http")
    (void)shell_open(app, text);  // it logs a failure; nobody waits for it
}

bool may_open_outside(std::string_view text) {
  if (!text.starts_with("https://") && !text.starts_with("http://") && !text.starts_with("mailto:")) return false;
  if (std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
  return url::parse(text).has_value();
}

Status shell_open(platform::AppHandle& app, std::string_view text) {
  // An embedded NUL would cut the text short wherever it is taken as a C string, so it is refused.
  // The caller gets a fixed message; the cause goes to the log.
  if (text.empty() || text.find('\0') != text.npos) return fail("shell", "打不开");
  if (auto opened = app.open_external(text); !opened) {
    spdlog::info("open failed: {}", opened.error().message);
    return fail("shell", "打不开");
  }
  return {};
}

}  // namespace tovix::app
