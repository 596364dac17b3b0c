// download_space_file against devcloud: a generated file streamed whole, the
// error answers the page shows, and transfers that stall or drop.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>

#include "../canned_http.hpp"
#include "app/files/download.hpp"
#include "core/block_on.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace tovix;
using namespace tovix::app;
using tovix::testing::DevcloudPeer;
using tovix::testing::TempDir;

// Runs `download_space_file` against a devcloud started signed in, always writing to `out.bin` in
// a temporary directory. Each test first tells the peer which file to generate or which answer to
// give, then downloads and looks at the message and the files on disk. A finished download leaves
// only `out.bin`; a failed one leaves neither that nor `out.bin.part`.
struct SpaceFilesPeer : ::testing::Test {
  void SetUp() override {
    cloud = DevcloudPeer::start({"--signed-in"});
    ASSERT_TRUE(cloud);
    session = tovix::testing::session_for(dir.path, cloud->url());
  }
  Status download(const std::string& path, std::optional<std::string> project = std::nullopt,
                  DownloadLimits limits = {}) {
    return block_on(download_space_file(session, path, std::move(project), false, dir.path / "out.bin", limits));
  }
  TempDir dir;
  std::unique_ptr<DevcloudPeer> cloud;
  std::shared_ptr<cloud::ApiSession> session;
};

TEST_F(SpaceFilesPeer, AGeneratedFileArrivesWhole) {
  constexpr std::size_t size = 3'000'000;
  cloud->post("/__dev/space/file", bj::object{{"path", "big/a b.bin"}, {"project", "p1"}, {"bytes", size}});
  auto st = download("big/a b.bin", "p1");
  ASSERT_TRUE(st) << st.error().message;
  std::ifstream in(dir.path / "out.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), size);
  // The generated byte at offset i is i % 251, so offset 4099 must hold 83. Checking every 4099th
  // byte gives 732 samples spread over the file, enough to notice shifted data. The cast keeps
  // values above 127 from reading as negative.
  for (std::size_t i = 0; i < size; i += 4099) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i % 251) << i;
  EXPECT_FALSE(fs::exists(dir.path / "out.bin.part"));
  std::vector<std::string> seen;
  for (const auto& r : cloud->requests())
    if (r.at("path").as_string().starts_with("/api/space/files/")) seen.emplace_back(r.at("path").as_string());
  // The slash in the path stays a separator while the space becomes `%20`, and the project travels
  // in the query. The single entry also shows that the file was fetched in one request.
  EXPECT_EQ(seen, std::vector<std::string>{"/api/space/files/big/a%20b.bin?project=p1"});
}

TEST_F(SpaceFilesPeer, ErrorsAndBrokenTransfers) {
  cloud->reply(bj::object{{"path", "/api/space/files/no"}, {"status", 403}, {"body", {{"detail", "这个文件不给看"}}}});
  // The body is not JSON and has no detail to show, so the message falls back to the status
  // number.
  cloud->reply(bj::object{{"path", "/api/space/files/html"}, {"status", 500}, {"text", "<html>oops</html>"}});
  // The peer breaks the connection after 100,000 of 1,000,000 bytes, so the failure comes with
  // part of the file already received.
  cloud->post("/__dev/space/file",
              bj::object{{"path", "drop.bin"}, {"bytes", 1'000'000}, {"afterBytes", 100'000}, {"then", "drop"}});
  cloud->post("/__dev/space/file",
              bj::object{{"path", "stall.bin"}, {"bytes", 1'000'000}, {"afterBytes", 100'000}, {"then", "stall"}});
  const std::pair<std::string, std::string> cases[] = {
      {"no", "这个文件不给看"},
      {"html", "没取回来（500）"},
      {"missing.bin", "Not Found"},  // devcloud's 404 carries a detail too
      {"drop.bin", "下到一半网络断了，再试一次"},
  };
  for (const auto& [path, error] : cases) {
    auto st = download(path);
    ASSERT_FALSE(st) << path;
    EXPECT_EQ(st.error().message, error) << path;
    EXPECT_FALSE(fs::exists(dir.path / "out.bin.part")) << path;
    EXPECT_FALSE(fs::exists(dir.path / "out.bin")) << path;
  }
  // A stall: real time, a short deadline.
  auto st = download("stall.bin", std::nullopt, {.clock = &real_clock(), .chunk_deadline = std::chrono::seconds(1)});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "下到一半网络断了，再试一次");
  EXPECT_FALSE(fs::exists(dir.path / "out.bin.part"));
}

}  // namespace
