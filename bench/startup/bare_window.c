// The start-up benchmark's peer: one plain WebKitGTK window showing the
// built web interface (a dist folder) over the program's own "tovix" URI
// scheme, registered the way the program registers it (secure, CORS-enabled,
// local). Its answers carry Access-Control-Allow-Origin as the program's do
// (the page's module script and style are read in CORS mode; without it the
// page stays blank). Requests under /api go to the stand-in cloud at
// CLOUD_URL, as the program's local API sends them, so the page draws the
// same sign-in page after the same round trips; without CLOUD_URL every /api
// request answers 401 {"detail":"Not authenticated"}.
//   bench_startup_bare DIST_DIR WIDTH HEIGHT [CLOUD_URL]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>
#include <string.h>

static const char* dist_dir;
static const char* cloud_url;
static SoupSession* cloud_session;

static const char* const kAppOrigin = "tovix://localhost";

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
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The cloud's answer to a forwarded request, handed to the page as it came.
static void forwarded(GObject* source, GAsyncResult* result, gpointer data) {
  WebKitURISchemeRequest* request = data;
  SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
  GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, NULL);
  if (!bytes || !message) {
    const char* text = "{\"detail\":\"the cloud did not answer\"}";
    finish(request, 502, "application/json", g_strdup(text), strlen(text));
  } else {
    const char* type = soup_message_headers_get_content_type(soup_message_get_response_headers(message), NULL);
    gsize size = 0;
    gconstpointer body = g_bytes_get_data(bytes, &size);
    finish(request, (int)soup_message_get_status(message), type ? type : "application/octet-stream",
           g_memdup2(body, size), size);
  }
  if (bytes) g_bytes_unref(bytes);
  g_object_unref(request);
}

// Sends an /api request on to the cloud: same method, path, query and body.
static void forward(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* rest = strstr(uri, "/api");
  gchar* address = g_strconcat(cloud_url, rest, NULL);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessage* message = soup_message_new(method ? method : "GET", address);
  g_free(address);
  if (!message) {
    finish(request, 400, "text/plain", g_strdup(""), 0);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body) {
    GBytes* bytes = g_input_stream_read_bytes(body, 64 * 1024 * 1024, NULL, NULL);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = in ? soup_message_headers_get_content_type(in, NULL) : NULL;
    if (bytes) soup_message_set_request_body_from_bytes(message, type ? type : "application/octet-stream", bytes);
    if (bytes) g_bytes_unref(bytes);
    g_object_unref(body);
  }
  g_object_ref(request);
  soup_session_send_and_read_async(cloud_session, message, G_PRIORITY_DEFAULT, NULL, forwarded, request);
  g_object_unref(message);
}

static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || !strcmp(path, "/")) path = "/index.html";
  if (g_str_has_prefix(path, "/api")) {
    if (cloud_url) {
      forward(request);
      return;
    }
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
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s DIST_DIR WIDTH HEIGHT [CLOUD_URL]\n", argv[0]);
    return 2;
  }
  dist_dir = argv[1];
  if (argc == 5) {
    cloud_url = argv[4];
    cloud_session = soup_session_new();
  }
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
