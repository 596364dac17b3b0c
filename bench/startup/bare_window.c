// The start-up benchmark's peer: one plain WebKitGTK window showing the
// built web interface (a dist folder) over the program's own "tovix" URI
// scheme, registered the way the program registers it (secure, CORS-enabled,
// local). Every request under /api answers 401 {"detail":"Not authenticated"},
// as the stand-in cloud does for a device that has not signed in, so the page
// draws the same sign-in page as the program does.
//   bench_startup_bare DIST_DIR WIDTH HEIGHT
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>
#include <string.h>

static const char* dist_dir;

static const char* content_type(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js") || !strcmp(dot, ".mjs")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  if (!strcmp(dot, ".json")) return "application/json";
  if (!strcmp(dot, ".txt")) return "text/plain";
  return "application/octet-stream";
}

static void finish(WebKitURISchemeRequest* request, int status, const char* type, gchar* body, gsize size) {
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_status(response, (guint)status, NULL);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || !strcmp(path, "/")) path = "/index.html";
  if (g_str_has_prefix(path, "/api")) {
    const char* text = "{\"detail\":\"Not authenticated\"}";
    finish(request, 401, "application/json", g_strdup(text), strlen(text));
    return;
  }
  gchar* file = g_build_filename(dist_dir, path, NULL);
  gchar* body = NULL;
  gsize size = 0;
  if (strstr(path, "..") || !g_file_get_contents(file, &body, &size, NULL)) {
    finish(request, 404, "text/plain", g_strdup(""), 0);
  } else {
    finish(request, 200, content_type(path), body, size);
  }
  g_free(file);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s DIST_DIR WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  dist_dir = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "tovix", on_scheme, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tovix");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tovix");
  webkit_security_manager_register_uri_scheme_as_local(security, "tovix");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tovix");
  gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tovix://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
