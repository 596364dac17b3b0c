/* The peer side of the MIME benchmark: GMime 3 parses each message and
 * decodes its body text (transfer encoding and charset), the same work as
 * mime_bench does with our parser. Prints "gmime <seconds> <bytes>". */
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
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
        GMimeObject* body = g_mime_message_get_body(message);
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
