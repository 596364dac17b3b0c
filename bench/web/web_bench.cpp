// Writes N generated addresses (fixed seed) to a file, one per line, then
// times parsing and judging all of them with the web panel's policy; prints
// the best of five passes in milliseconds on its last line.
//   bench_web FILE [N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "web/policy.hpp"

namespace {

// Each address consumes a varying number of draws from one generator, so adding, removing or
// reordering a draw changes every address after it, and timings from before and after such an edit
// cover different input.
std::vector<std::string> generate(std::size_t n) {
  std::mt19937 rng(20261231);
  // Indexes by remainder, so a list must not be empty and a repeated entry weighs more: "https"
  // stands twice among five schemes and gets about two draws in five.
  auto pick = [&](auto const& list) { return list[rng() % std::size(list)]; };
  const char* schemes[] = {"https", "http", "https", "ftp", "HTTPS"};
  const char* hosts[] = {"example.com",
                         "www.example.org",
                         "LOCALHOST.",
                         "127.0.0.1",
                         "0x7f.1",
                         "[::1]",
                         "[fd00::1]",
                         "10.0.0.5",
                         "printer",
                         "nas.lan",
                         "a.b.c.d.e.f.example.net",
                         "xn--fiqs8s.example",
                         "192.168.1.20",
                         "100.64.0.1",
                         "tovix.example.cn",
                         "b.tovix.example.cn",
                         "app.localhost",
                         "1.2.3.4.nip.io"};
  const char* paths[] = {"/", "/a/b/c", "/search?q=%E4%BD%A0%E5%A5%BD&x=1", "/x#frag", "/../a/./b", ""};
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // About one address in four gets a port; adding 1 after the remainder keeps it within 1 to
    // 65535, never 0.
    std::string port = rng() % 4 == 0 ? fmt::format(":{}", 1 + rng() % 65535) : "";
    std::string user = rng() % 20 == 0 ? "user:pw@" : "";
    out.push_back(fmt::format("{}://{}{}{}{}{}", pick(schemes), user, pick(hosts), port, pick(paths),
                              rng() % 3 == 0 ? fmt::format("?id={}", rng()) : ""));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_web FILE [N]\n");
    return 2;
  }
  std::size_t n = argc > 2 ? std::stoul(argv[2]) : 100000;
  auto urls = generate(n);
  {
    // The inner scope closes the file, flushing its buffer, before any pass is timed.
    std::ofstream f(argv[1]);
    for (const auto& u : urls) f << u << '\n';
  }
  tovix::web::PolicyConfig config;
  config.own_domains = {"tovix.example.cn", "www.tovix.example.cn"};
  config.dev_server = tovix::url::parse("http://localhost:5173/").value();
  config.server = [] { return std::string("https://cloud.example:8443"); };
  double best = 1e300;
  std::size_t refused = 0;
  for (int pass = 0; pass < 5; ++pass) {
    // Reset per pass, so the printed count covers one pass rather than five.
    refused = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& u : urls) {
      auto parsed = tovix::url::parse(u);
      // A truthy result from the policy counts as a refusal; an address that fails to parse is
      // counted without reaching the policy.
      if (!parsed || tovix::web::check_web_url(config, *parsed)) ++refused;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("%zu addresses, %zu refused or unparsable\n%.3f\n", urls.size(), refused, best);
}
