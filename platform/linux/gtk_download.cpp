// The app's pages save what they make (a Blob behind an anchor with a
// `download` name: the chat's Markdown export; the data export and the licence
// text take the same way) as downloads. WebKit would write them into the
// downloads folder without a word; instead "decide-destination" is answered
// asynchronously from the save dialog (GtkFileChooserNative, on the main loop),
// and a cancelled dialog cancels the download. Downloads of other views are
// left as their windows decide (private sessions cancel every one).
#include "gtk_download.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.hpp"

namespace tovix::platform::gtk {

namespace {

bool from_app_page(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && std::string_view(uri).starts_with("tovix://localhost/");
}

// The label of the window the download's view is in: the dialog's owner.
std::string owner_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  const char* name = top && gtk_widget_is_toplevel(top) ? gtk_widget_get_name(top) : nullptr;
  return name ? name : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // Held until the dialog answers; the download waits for its destination.
  g_object_ref(download);
  std::string name = suggested && *suggested ? suggested : "下载";
  save_file_dialog(SaveDialog{name, owner_of(download)}, [download, name](std::optional<std::string> path) {
    if (path) {
      // The dialog has asked before replacing a file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, path->c_str());
    } else {
      // Cancelled, or no dialog could be shown (no display portal, no owner): nothing is written.
      spdlog::info("{} was not saved: the save dialog gave no place", name);
      webkit_download_cancel(download);
    }
    g_object_unref(download);
  });
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  const char* dest = webkit_download_get_destination(download);
  spdlog::warn("a page's download was not saved{}: {}", dest ? fmt::format(" to {}", dest) : "", error->message);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (!from_app_page(download)) return;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void save_app_page_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tovix::platform::gtk
