// One download_space_file of a space file from a server that needs no
// sign-in (devcloud --signed-in); prints the seconds it took. bench/space_files/run
// runs it beside curl -o of the same address.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/files/download.hpp"
#include "cloud/session.hpp"
#include "core/block_on.hpp"
#include "platform/protect.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_space_files SERVER SPACE_PATH DEST\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::string server = argv[1];
  fs::path dest = argv[3];
  tovix::cloud::SettingsAccess access{
      .data_dir = dest.parent_path(), .server = [server] { return server; }, .set_server = [](const std::string&) {}};
  auto session = tovix::cloud::load_session(access, tovix::platform::data_protection());
  if (!session) return 1;
  auto start = std::chrono::steady_clock::now();
  auto st = tovix::block_on(tovix::app::download_space_file(*session, argv[2], std::nullopt, false, dest));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!st) {
    std::fprintf(stderr, "download failed: %s\n", st.error().message.c_str());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
