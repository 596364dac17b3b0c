#pragma once
// The sign-in page and its provider windows as the GUI tests drive them.
#include <string>

#include "gui_probe.hpp"

namespace tovix::gui {

inline bool window_exists(AppHandle& app, const std::string& label) {
  return on_main<bool>([&app, label] { return app.get_window(label) != nullptr; });
}

inline std::string window_url(AppHandle& app, const std::string& label) {
  return on_main<std::string>([&app, label] {
    auto w = app.get_window(label);
    return w ? w->url() : std::string();
  });
}

// Clicks the main page's button whose text is `name`; "true" when there was one.
inline std::string click_button(AppHandle& app, const std::string& name) {
  return eval(app, "main",
              "(() => { const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '" +
                  name + "'); if (!b || b.disabled) return false; b.click(); return true; })()");
}

// The sign-in window's page has its "同意" link (the page loaded).
inline bool agree_shown(AppHandle& app, const std::string& label) {
  return eval(app, label, "document.querySelector('#agree') !== null") == "true";
}

// Ticks the agreement (again, until the page has it ticked).
inline bool agree_to_terms(AppHandle& app) {
  return eventually([&] {
    return eval(app, "main",
                "(() => { const box = document.querySelector('.signin-agree input'); if (!box) return false;"
                " if (!box.checked) box.click(); return box.checked; })()") == "true";
  });
}

// Ticks the agreement and presses the provider's button until its window
// opens: the sign-in page may be drawn anew (the tick gone) while the account
// read settles after a reload or a focus change.
inline bool open_window_by(AppHandle& app, const std::string& button, const std::string& label) {
  return eventually([&] {
    return agree_to_terms(app) && click_button(app, button) == "true" &&
           eventually([&] { return window_exists(app, label); }, 3s);
  });
}

inline bool on_desk(AppHandle& app) {
  return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
}

}  // namespace tovix::gui
