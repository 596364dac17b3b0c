/* The peer side of the MIME benchmark: GMime 3 parses each message and
 * decodes its body text (transfer encoding and charset) and Subject, the same
 * work as mime_bench does with our parser, except that GMime has no HTML to
 * text step: an HTML body comes back as decoded HTML. Prints
 * "gmime <seconds> <bytes> <text bytes>". */
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* The part whose text is taken: GMime's guess of the body and, where that is
 * a multipart/alternative (GMime leaves the choice to its caller there), its
 * text/plain part, else its first text part, as message_body_text chooses.
 * Without this step GMime would decode no body text at all for such
 * messages while ours does. */
static GMimeObject* text_body(GMimeMessage* message) {
  GMimeObject* body = g_mime_message_get_body(message);
  if (!body || !GMIME_IS_MULTIPART(body)) return body;
  GMimeMultipart* multipart = GMIME_MULTIPART(body);
  GMimeObject* other = NULL;
  int count = g_mime_multipart_get_count(multipart);
  for (int i = 0; i < count; i++) {
    GMimeObject* part = g_mime_multipart_get_part(multipart, i);
    if (!GMIME_IS_TEXT_PART(part)) continue;
    if (g_mime_content_type_is_type(g_mime_object_get_content_type(part), "text", "plain")) return part;
    if (!other) other = part;
  }
  return other;
}

int main(int argc, char** argv) {
  int rounds = atoi(argv[1]);
  int n = argc - 2;
  char** data = malloc(sizeof(char*) * n);
  gsize* len = malloc(sizeof(gsize) * n);
  size_t total = 0;
  for (int i = 0; i < n; i++) {
    if (!g_file_get_contents(argv[i + 2], &data[i], &len[i], NULL)) return 1;
    total += len[i];
  }
  g_mime_init();
  size_t text_bytes = 0;
  double start = now();
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < n; i++) {
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data[i], len[i]);
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
      if (message) {
        const char* subject = g_mime_message_get_subject(message);
        if (subject) text_bytes += strlen(subject);
        GMimeObject* body = text_body(message);
        if (body && GMIME_IS_TEXT_PART(body)) {
          char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
          if (text) text_bytes += strlen(text);
          g_free(text);
        }
        g_object_unref(message);
      }
      g_object_unref(parser);
      g_object_unref(stream);
    }
  }
  double took = now() - start;
  printf("gmime %.6f %zu %zu\n", took, total * (size_t)rounds, text_bytes);
  return 0;
}
