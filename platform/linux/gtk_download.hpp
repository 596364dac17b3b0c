#pragma once
// Downloads started by the app's own pages: where they go is asked through
// the system's save dialog.
#include <webkit2/webkit2.h>

namespace tovix::platform::gtk {

// Connects to the context's "download-started"; call once, on the GTK thread.
void save_app_page_downloads(WebKitWebContext* context);

}  // namespace tovix::platform::gtk
