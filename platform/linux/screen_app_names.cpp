// App names from desktop entries: the first id with an entry names the app.
#include <gio/gdesktopappinfo.h>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

std::string desktop_app_name(const std::vector<std::string>& ids) {
  for (auto& id : ids) {
    auto desktop_id = id + ".desktop";
    std::unique_ptr<GDesktopAppInfo, GObjectDeleter> info(g_desktop_app_info_new(desktop_id.c_str()));
    if (!info) continue;
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    if (name && *name) return name;
  }
  return {};
}

}  // namespace tovix::platform::screen_parts
