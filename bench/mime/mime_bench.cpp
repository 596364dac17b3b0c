// Our side of the MIME benchmark; gmime_bench is the peer's. Both read the
// same message files into memory and then, for every message, do the same
// work: parse the whole message (headers and MIME tree), decode the Subject,
// From and To headers (encoded words and address lists, as GMime does while
// it parses) and take the text of the body's text part (its text/plain part
// where there is one, else its first text part) as UTF-8 after transfer and
// charset decoding. The HTML-to-text pass of message_body_text is left out:
// GMime has none, so an HTML part comes out of both as decoded HTML. Each
// prints "<name> <seconds> <bytes> <text bytes>"; the text bytes of the two
// sides come out equal, which shows they decoded the same text.
//
// With --body-text the body's text is message_body_text's instead, HTML turned
// into text: what the program does, more work than GMime's side.
//
// With --hostile it times the text passes on 2 MiB bodies built to make a
// backtracking engine quadratic, at two sizes, so that the ratio shows
// whether the time grows linearly.
//
// Run: bench/mime/run (see there).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "maillib/mime.hpp"

using namespace tovix::maillib;

static double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

static int hostile() {
  const char* units[] = {"<head", "<script", "<style x", "<br", "&amp", "<a<b", "(http://x ", "=?a?q?", "&#1"};
  for (const char* unit : units) {
    double t[2];
    for (int k = 0; k < 2; ++k) {
      std::size_t size = k == 0 ? (1u << 20) : (2u << 20);
      std::string s;
      while (s.size() < size) s += unit;
      auto start = std::chrono::steady_clock::now();
      std::size_t n = html_to_text(s).size() + replace_bracketed_urls(s, " ").size() + decode_header_words(s).size() +
                      message_body_text(parse_mime_message("Content-Type: text/html\n\n" + s)).size();
      t[k] = seconds_since(start);
      if (n == 0) std::printf(" ");
    }
    std::printf("hostile %-10s 1 MiB %.3f s, 2 MiB %.3f s, growth x%.2f (linear: about 2)\n", unit, t[0], t[1],
                t[1] / (t[0] > 0 ? t[0] : 1e-9));
  }
  return 0;
}

// The part message_body_text reads: the first text/plain candidate, else the first text/html one.
static const MimePart* text_part(const MimePart& message) {
  const MimePart* best = nullptr;
  int preference = 0;
  for (const auto& c : collect_text_candidates(message)) {
    if (!best || c.preference < preference) best = c.part, preference = c.preference;
  }
  return best;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--hostile") return hostile();
  bool body_text = argc > 1 && std::string(argv[1]) == "--body-text";
  int first = body_text ? 2 : 1;
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: mime_bench [--body-text] <rounds> <message file>... | mime_bench --hostile\n");
    return 2;
  }
  int rounds = std::atoi(argv[first]);
  std::vector<std::string> data;
  std::size_t total = 0;
  for (int i = first + 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    data.push_back(s.str());
    total += data.back().size();
  }
  std::size_t text_bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& d : data) {
      MimePart message = parse_mime_message(d);
      for (const char* name : {"subject", "from", "to"}) text_bytes += header_text(message.headers, name).size();
      if (body_text) {
        text_bytes += message_body_text(message).size();
      } else if (const MimePart* part = text_part(message)) {
        text_bytes += decoded_part_text(*part).size();
      }
    }
  }
  std::printf("ours %.6f %zu %zu\n", seconds_since(start), total * std::size_t(rounds), text_bytes);
  return 0;
}
