// The Linux backend's handler of the app's URI scheme: a WebKit scheme
// request becomes a SchemeRequest, and the answer a WebKit scheme response.
#include "gtk_app.hpp"

#include <cstddef>

namespace tovix::platform::gtk {

namespace {

// The cap is checked after each append: 67,108,864 bytes, 4096 full reads of 16384, still pass,
// and the next byte ends the request with an error.
constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

}  // namespace

// Copies the request into plain strings first, then hands it on with a callback that may answer
// later and from another thread.
void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto w = app->find_view(webkit_uri_scheme_request_get_web_view(request));
  SchemeRequest r;
  // A view that belongs to no known window gives an empty label, and is passed on below as not an
  // app view.
  r.window = w ? w->label() : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  r.uri = uri ? uri : "";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer out) {
          // Appending keeps a repeated header name as separate entries.
          static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[16384];
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      r.body.append(buf, std::size_t(n));
      if (r.body.size() > kMaxRequestBody) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "request body too large");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        g_object_unref(body);
        return;
      }
    }
    g_object_unref(body);
  }
  // The request must outlive this handler, since the answer may come after it returns. The
  // shared_ptr owns this reference, and the copyable callback shares it until its last copy is
  // gone.
  g_object_ref(request);
  auto held = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* p) { g_object_unref(p); });
  app->handle_scheme_request(std::move(r), w && w->app_view(), [held](SchemeResponse resp) {
    // WebKit objects are touched on the GTK thread only, so the answer is built there.
    main_queue().post([held, resp = std::move(resp)] {
      // g_bytes_new copies the body, so the stream does not depend on resp, which goes away with
      // this closure.
      GBytes* bytes = g_bytes_new(resp.body.data(), resp.body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, gint64(resp.body.size()));
      webkit_uri_scheme_response_set_status(out, guint(resp.status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [k, v] : resp.headers) {
        // Header names compare without regard to case; the type is set on the response itself and
        // also stays in the header list.
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0)
          webkit_uri_scheme_response_set_content_type(out, v.c_str());
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(out, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(held.get(), out);
      g_object_unref(out);
      g_object_unref(stream);
      g_bytes_unref(bytes);
    });
  });
}

}  // namespace tovix::platform::gtk
