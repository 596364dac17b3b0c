// Secrets never written in clear: the real program signs in with devcloud's
// e-mail code (its sign-in page asks for a QR hand-off on the way), a mail
// account is given a password through the page's mail_command and through the
// mail library's entry, all with debug logging on. Afterwards the session
// cookie's value, the mail password, the code and the hand-off's id and
// secret appear in no log line, nothing on stderr and no file the program
// left behind (the data folder, the log folder and the home folder of the
// test keyring), binary files included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/json.hpp"
#include "core/log.hpp"
#include "gui_probe.hpp"
#include "maillib/mail.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::TempDir;
namespace bj = boost::json;
namespace fs = std::filesystem;

struct Secret {
  std::string what;
  std::string text;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text as UTF-16LE, as WebKit's storage and SQLite's UTF-16 pages hold it.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// "<file>: <secret>" for every secret found in the bytes of any file below
// `root`; a folder that cannot be read to the end is a finding too.
std::vector<std::string> findings_below(const fs::path& root, const std::vector<Secret>& secrets) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      found.push_back(root.string() + ": not read to the end (" + ec.message() + ")");
      break;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string bytes = read_all(it->path());
    for (const auto& s : secrets)
      if (bytes.find(s.text) != std::string::npos || bytes.find(utf16le(s.text)) != std::string::npos)
        found.push_back(it->path().string() + ": " + s.what);
  }
  return found;
}

std::string random_hex(std::size_t n) {
  std::random_device rd;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("0123456789abcdef"[rd() % 16]);
  return out;
}

// stderr into a file for as long as the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(SecretsGui, NoSecretIsWrittenInClear) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-secrets", cloud->url());
  TempDir state("tovix-gui-secrets-state");
  TempDir captured("tovix-gui-secrets-stderr");
  ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
  ::setenv("TOVIX_LOG", "debug", 1);

  const std::string code = "246810";
  const std::string password = "mailpw-" + random_hex(24);
  std::vector<Secret> secrets = {{"the sign-in code", code}, {"the mail password", password}};

  int exit_code = -1;
  {
    StderrCapture capture(captured.path / "stderr");
    // The log as the program's entry sets it up: stderr and the log file.
    log::init(true);

    auto checks = [&](platform::AppHandle& app) {
      ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);
      // The sign-in page shows a QR code and polls for its hand-off: its id and secret.
      bj::array polls;
      ASSERT_TRUE(eventually([&] { return !(polls = cloud->requests("/api/auth/handoff/poll")).empty(); }, 20s));
      auto poll = json::parse(polls[0].at("body").as_string());
      ASSERT_TRUE(poll && poll->is_object());
      secrets.push_back({"the hand-off id", std::string(poll->at("id").as_string())});
      secrets.push_back({"the hand-off secret", std::string(poll->at("secret").as_string())});

      ASSERT_EQ(eval(app, "main", type_into("#signin-email", "test@tovix.test")), "true");
      eval(app, "main",
           "document.querySelector('.signin-agree input').click();"
           "[...document.querySelectorAll('button')].find((b) => b.textContent === '继续').click(); 0");
      ASSERT_TRUE(eventually([&] { return heading(app) == "\"看一眼邮箱\""; })) << heading(app);
      ASSERT_EQ(eval(app, "main", type_into(".code-input", code)), "true");
      ASSERT_TRUE(eventually([&] {
        return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
      })) << heading(app);
      auto sessions = cloud->get("/__dev/sessions");
      ASSERT_EQ(sessions.as_array().size(), 1u);
      std::string token(sessions.as_array()[0].at("token").as_string());
      ASSERT_GE(token.size(), 16u);
      secrets.push_back({"the session token", token});
      ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "session.bin"); }, 10s));

      // A mail account with a password, as the page's mail page would send it.
      std::string request = R"({"request":{"cmd":"account_upsert","address":"someone@qq.com",)"
                            R"("auth":{"kind":"password","user":"someone@qq.com","secret":")" +
                            password + R"("}}})";
      std::string answer = page_invoke(app, "main", "mail_command", request);
      EXPECT_NE(answer, "timeout");
      EXPECT_EQ(answer.find(password), std::string::npos) << answer;

      // The same through the mail library's entry, into the data folder's mail store.
      auto call = [](const std::string& req) { return maillib::mail_call(req, 1, maillib::never_stop); };
      std::string auth = R"("auth":{"kind":"password","user":"someone@qq.com","secret":")" + password + R"("})";
      std::vector<std::string> replies = {
          call(bj::serialize(bj::object{{"cmd", "open"}, {"dir", (dir.path / "mail").string()}})),
          call(R"({"cmd":"account_upsert","address":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"check_login","account":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"sync","account":"someone@qq.com",)" + auth + "}"),
          call(R"({"cmd":"accounts"})"),
      };
      EXPECT_EQ(replies[0], R"({"ok":true})");
      EXPECT_TRUE(replies[1].starts_with(R"({"ok":true,"account":{"id":"someone@qq.com")")) << replies[1];
      for (const auto& r : replies) EXPECT_EQ(r.find(password), std::string::npos) << r;
      // The page's reads once signed in go through the log too.
      std::this_thread::sleep_for(500ms);
    };
    exit_code = run_checks(checks);
    spdlog::default_logger()->flush();
  }
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(secrets.size(), 5u) << "the run ended before every secret was known";

  // The log file really was written at debug level, so its silence means something.
  std::string log_text = read_all(state.path / "tovix" / "tovix.log");
  EXPECT_NE(log_text.find("debug"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("http: POST " + cloud->url() + "/api/auth/email"), std::string::npos) << log_text;
  EXPECT_NE(read_all(captured.path / "stderr").find("session: signed in"), std::string::npos);
  ASSERT_TRUE(fs::exists(dir.path / "mail" / "mail.sqlite"));

  std::vector<fs::path> roots = {dir.path, state.path, captured.path};
  // with-display and scripts/with-keyring give the run throwaway home, data,
  // cache, configuration and runtime folders (WebKit's storage and caches, the
  // keyring); the user's own are never read.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    if (const char* d = std::getenv(name); d && std::string_view(d).starts_with(fs::temp_directory_path().string()))
      roots.emplace_back(d);
  for (const auto& root : roots) EXPECT_EQ(findings_below(root, secrets), std::vector<std::string>{}) << root;
}

}  // namespace
}  // namespace tovix
