/* The peer side of the MIME benchmark: GMime 3 on the same messages and the
 * same work as mime_bench (see there). Prints
 * "gmime <seconds> <bytes> <text bytes>". */
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* glibc loads a charset's conversion module when a converter for it opens and
 * unloads it soon after the last one closes. GMime opens and closes a
 * converter for every encoded word and text part it decodes, so without help
 * glibc maps and unmaps the same modules again for every message (up to half
 * of GMime's time went to mmap and munmap). A mail
 * program that keeps running keeps them loaded, and so does this bench: one
 * converter to UTF-8 per charset, opened when the charset is first seen and
 * held for the whole run, so that GMime's own converters find the module in
 * place. GMime 3 has no converter cache of its own. */
#define HELD_MAX 64
static struct {
  char name[64];
  iconv_t cd;
} held[HELD_MAX];
static int held_count;

static void hold_charset(const char* charset, size_t len) {
  if (len == 0 || len >= sizeof held[0].name || held_count == HELD_MAX) return;
  for (int i = 0; i < held_count; i++) {
    if (g_ascii_strncasecmp(held[i].name, charset, len) == 0 && held[i].name[len] == '\0') return;
  }
  memcpy(held[held_count].name, charset, len);
  held[held_count].name[len] = '\0';
  held[held_count].cd = g_mime_iconv_open("UTF-8", held[held_count].name);
  held_count++;
}

/* The charsets of the encoded words ("=?charset?" or "=?charset*lang?") in a
 * raw header value. */
static void hold_word_charsets(const char* value) {
  for (const char* p = value ? strstr(value, "=?") : NULL; p; p = strstr(p, "=?")) {
    p += 2;
    size_t len = strcspn(p, "?* \t\r\n");
    if (p[len] == '?' || p[len] == '*') hold_charset(p, len);
    p += len;
  }
}

static void hold_charsets(GMimeMessage* message, GMimeObject* body) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; i++) {
    hold_word_charsets(g_mime_header_get_raw_value(g_mime_header_list_get_header_at(headers, i)));
  }
  const char* charset = body ? g_mime_object_get_content_type_parameter(body, "charset") : NULL;
  if (charset) hold_charset(charset, strlen(charset));
}

/* The part whose text is taken: GMime's guess of the body and, where that is
 * a multipart (GMime leaves the choice among the parts of a
 * multipart/alternative to its caller), its first text/plain part, else its
 * first text part, as mime_bench chooses. */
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

static size_t address_text(InternetAddressList* list) {
  if (!list) return 0;
  char* text = internet_address_list_to_string(list, NULL, FALSE);
  size_t n = text ? strlen(text) : 0;
  g_free(text);
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: gmime_bench <rounds> <message file>...\n");
    return 2;
  }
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
        text_bytes += address_text(g_mime_message_get_from(message));
        text_bytes += address_text(g_mime_message_get_to(message));
        GMimeObject* body = text_body(message);
        hold_charsets(message, body);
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
