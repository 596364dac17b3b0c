#pragma once
// The navigation policy of the windows that show the program's own pages,
// and the one way the program asks the desktop to open a URL or a file.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/url.hpp"
#include "platform/app.hpp"

namespace tovix::app {

// Whether a parsed URL is one of the program's pages (tovix://localhost/...),
// or has the same (tuple) origin as `current` when that is given.
bool is_app_url(const url::Url& u, const url::Url* current = nullptr);
// The navigation handler: app pages stay; anything else is refused. Nothing
// opens from here: a frame of a previewed file navigates without a click.
bool on_navigation_policy(const std::string& url);
// The new-window handler: never a new window; outside addresses as below.
void on_new_window_open_external(platform::AppHandle& app, const std::string& url);
// A mailto/https/http address goes to the desktop's default handler: new
// windows and refused navigations the user started (on_refused_by_user).
void open_if_external_scheme(platform::AppHandle& app, const std::string& url);
// Whether a page may hand this text to the desktop's default handler: a web
// or mail address, byte for byte, that is a well-formed URL with no control
// character in it (the handler gets it unchanged, as one argument).
bool may_open_outside(std::string_view text);
// Opens a URL or a path with the desktop's default handler; "打不开" on failure.
Status shell_open(platform::AppHandle& app, std::string_view text);

}  // namespace tovix::app
