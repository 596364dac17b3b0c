#pragma once
// What the web panel shows, shared by its commands and the view's handlers
// (the window thread). Locked briefly, never across a call into the view.
#include <optional>

#include "core/guarded.hpp"
#include "core/url.hpp"

namespace tovix::web {

struct WebPanelState {
  // The loopback address the user opened himself with web_open; none when the
  // last web_open named any other address.
  std::optional<url::Url> opened;
  // The page that most recently began to load in the panel.
  std::optional<url::Url> current;
};
using WebState = Guarded<WebPanelState>;

}  // namespace tovix::web
