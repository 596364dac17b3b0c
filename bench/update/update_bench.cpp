// Times the updater's check of a package against its minisign signature:
// read from the file and checked (as `--install-from` does), and checked
// alone (as after a download, the package already in memory). Best of RUNS
// passes in milliseconds: both on the last line, read+check first.
//   bench_update PACKAGE SIGNATURE PUBLIC_KEY [RUNS]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base64.hpp"
#include "core/fs.hpp"
#include "update/fetch.hpp"
#include "update/minisign.hpp"

namespace {

std::string slurp(const char* path) { return tovix::read_file(path, tovix::update::kPackageLimit).value_or(""); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: bench_update PACKAGE SIGNATURE PUBLIC_KEY [RUNS]\n", stderr);
    return 2;
  }
  int runs = argc > 4 ? std::atoi(argv[4]) : 5;
  auto signature = tovix::base64::encode(slurp(argv[2]));
  auto key = tovix::update::minisign::parse_public_key(tovix::base64::encode(slurp(argv[3])));
  if (!key) {
    fmt::print(stderr, "{}\n", key.error().message);
    return 1;
  }
  double best = 1e300, best_check = 1e300;
  std::size_t size = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto package = slurp(argv[1]);
    auto t1 = std::chrono::steady_clock::now();
    auto ok = tovix::update::minisign::verify(package, signature, *key);
    auto t2 = std::chrono::steady_clock::now();
    if (!ok) {
      fmt::print(stderr, "the package did not verify: {}\n", ok.error().message);
      return 1;
    }
    size = package.size();
    best = std::min(best, std::chrono::duration<double, std::milli>(t2 - t0).count());
    best_check = std::min(best_check, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  fmt::print("verified {} MB, best of {}\n", size >> 20, runs);
  fmt::print("{:.3f} {:.3f}\n", best, best_check);
  return 0;
}
