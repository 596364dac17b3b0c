// Our side of the MIME benchmark: parse each message and take its body text
// and Subject, the same work gmime_bench does with GMime. Prints
// "ours <seconds> <bytes>". With --hostile it times the text passes on 2 MiB
// bodies built to make a backtracking engine quadratic, at two sizes, so that
// the ratio shows whether the time grows linearly.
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

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--hostile") return hostile();
  int rounds = std::atoi(argv[1]);
  std::vector<std::string> data;
  std::size_t total = 0;
  for (int i = 2; i < argc; ++i) {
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
      text_bytes += header_text(message.headers, "subject").size();
      text_bytes += message_body_text(message).size();
    }
  }
  std::printf("ours %.6f %zu %zu\n", seconds_since(start), total * std::size_t(rounds), text_bytes);
  return 0;
}
