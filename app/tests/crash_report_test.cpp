// The crash report: redaction, cuts, the record of one or more panics written
// by children that end in each way a run can end, and the upload at start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/services/crash_report.hpp"
#include "canned_http.hpp"
#include "cloud/session.hpp"
#include "core/block_on.hpp"
#include "core/json.hpp"
#include "core/panic.hpp"
#include "core/runtime.hpp"
#include "platform/protect.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace tovix;
using namespace tovix::app;
using tovix::testing::TempDir;

TEST(CrashReport, Redaction) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GET https://api.example.com/v1/x?token=abc#frag failed", "GET https://api.example.com/v1/x?… failed"},
      {"see (http://h/p#top) now", "see (http://h/p?…) now"},
      {"Authorization: bearer abc.def", "Authorization: bearer …"},
      {"id 0123456789abcdef0123456789abcdef01234567 end", "id … end"},
      {"short abcdef0123abcdef0123abcdef0123a kept", "short abcdef0123abcdef0123abcdef0123a kept"},
      // Home folders: the user name becomes ~, the file's own name goes.
      {"C:\\Users\\alice\\AppData\\x.txt", "~\\AppData\\…"},
      {"/home/bob/.config/tovix and /Users/eve/x", "~/.config/… and ~/…"},
      {"open /home/bob/税务/2026年报.pdf: denied", "open ~/税务/…: denied"},
      {"cwd /home/bob, then /home/bob/a.cpp:12", "cwd ~, then ~/…:12"},
      // Addresses with a user and password, e-mail addresses.
      {"connect https://bob:hunter2@mail.example.com/box failed", "connect https://…@mail.example.com/box failed"},
      {"imap://bob%40x.cn@imap.x.cn", "imap://…@imap.x.cn"},
      {"login zhang.san+tag@example.com.cn refused", "login …@… refused"},
      // Named secrets under 32 characters, each separator and quoting.
      {"password=hunter2 user=bob", "password=… user=bob"},
      {"{\"api_key\": \"sk 12\\\"ab\", \"n\": 1}", "{\"api_key\": …, \"n\": 1}"},
      {"pass='a b' secret=\"cut", "pass=… secret=…"},
      {"db_passwd: s3cret; retry", "db_passwd: …; retry"},
      {"form code=1 sms_code=4321&token=abc", "form code=1 sms_code=…&token=…"},
      // Phone numbers, codes and ID numbers.
      {"call +86 138 0013 8000 now", "call … now"},
      {"call +1 (555) 123-4567 or (555) 123-4567 or 138-0013-8000", "call … or … or …"},
      {"code 482913 id 110105199001011234", "code … id …"},
      {"mobile 13800138000.", "mobile …."},
      // Everyday numbers stay: versions, addresses, ports, dates, lines, counts.
      {"v1.2.3 at 192.168.1.10:8080 on 2027-01-01 line 12345, 3 of 99999",
       "v1.2.3 at 192.168.1.10:8080 on 2027-01-01 line 12345, 3 of 99999"},
      {"C++20 error: session closed (exit code: 1)", "C++20 error: session closed (exit code: 1)"},
      {"nothing private", "nothing private"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(redact(in), out) << in;
}

TEST(CrashReport, CutsEndOnCharacterBoundaries) {
  const std::string text = "ab中文";  // 2 + 3 + 3 bytes
  const std::pair<std::size_t, std::string_view> cases[] = {{0, ""},     {2, "ab"},   {3, "ab"},     {4, "ab"},
                                                            {5, "ab中"}, {7, "ab中"}, {8, "ab中文"}, {100, "ab中文"}};
  for (auto [max, out] : cases) EXPECT_EQ(cut_utf8(text, max), out) << max;
}

struct Children : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  bj::object report() {
    auto bytes = dir.read("crash.json");
    auto v = json::parse_strict(bytes);
    EXPECT_TRUE(v) << bytes;
    EXPECT_TRUE(v && v->is_object()) << bytes;
    return v && v->is_object() ? v->get_object() : bj::object{};
  }
  TempDir dir;
};

TEST_F(Children, FatalWritesTheRecord) {
  std::string message;
  while (message.size() < 1000) message += "word ";
  message += " token 0123456789abcdef0123456789abcdef";
  EXPECT_EXIT(
      {
        install_crash_hook(dir.path);
        fatal(message);
      },
      ::testing::ExitedWithCode(101), "");
  auto r = report();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.begin()->key(), "kind");
  EXPECT_EQ(r.at("kind"), "panic");
  std::string signature(r.at("signature").as_string());
  EXPECT_TRUE(signature.starts_with("panic ")) << signature;
  EXPECT_TRUE(signature.find("crash_report_test.cpp:") != std::string::npos) << signature;
  std::string detail(r.at("detail").as_string());
  // Only the first 200 characters of the message, before redaction.
  EXPECT_TRUE(detail.starts_with(message.substr(0, 200) + "\n\n")) << detail.substr(0, 300);
  EXPECT_EQ(detail.find("token"), std::string::npos);
  EXPECT_LE(detail.size(), 60'000u);
}

TEST_F(Children, ThrowFromAThreadAndSignalsLeaveJson) {
  EXPECT_EXIT(
      {
        install_crash_hook(dir.path);
        std::thread([] { throw std::runtime_error("from a thread"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  auto thrown = report();
  EXPECT_TRUE(std::string(thrown.at("detail").as_string()).starts_with("from a thread\n\n"));

  fs::remove(dir.path / "crash.json");
  EXPECT_EXIT(
      {
        install_crash_hook(dir.path);
        auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        page[0] = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  auto segv = report();
  EXPECT_EQ(segv.at("kind"), "panic");
  EXPECT_TRUE(std::string(segv.at("detail").as_string()).starts_with("signal 11\n")) << segv;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST_F(Children, LaterPanicsExtendTheFirst) {
  EXPECT_EXIT(
      {
        install_crash_hook(dir.path);
        Runtime runtime(2, 2);
        auto task = [](std::string what) -> asio::awaitable<void> {
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          throw std::runtime_error(what);
        };
        runtime.spawn(task("first task"), "one");
        runtime.spawn(task("second task"), "two");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        runtime.shutdown();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  auto r = report();
  std::string detail(r.at("detail").as_string());
  EXPECT_EQ(r.at("signature"), "panic ");
  auto later = detail.find("\n\n后来又 panic \ntask ");
  ASSERT_NE(later, std::string::npos) << detail;
  EXPECT_NE(detail.find("first task"), std::string::npos);
  EXPECT_NE(detail.find("second task"), std::string::npos);
  EXPECT_TRUE(detail.starts_with("task ")) << detail;
}

TEST(CrashUpload, KeepsOrRemovesTheReport) {
  const std::string report = R"({"kind":"panic","signature":"panic a.cpp:1","detail":"x"})";
  struct Case {
    std::string name;
    std::string file;
    std::optional<int> status;  // nullopt: nobody answers
    bool kept;
    bool sent;
  } cases[] = {
      {"taken", report, 200, false, true},
      {"refused 422", report, 422, false, true},
      {"refused 400", report, 400, false, true},
      {"server error", report, 500, true, true},
      {"signed out", report, 401, true, true},
      {"no answer", report, std::nullopt, true, false},
      {"not json", "{\"kind\":", 200, false, false},
      {"huge", "\"" + std::string(kCrashFileLimit, 'a') + "\"", 200, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("crash.json", c.file);
    std::unique_ptr<tovix::testing::CannedHttp> peer;
    if (c.status)
      peer = std::make_unique<tovix::testing::CannedHttp>(tovix::testing::http_answer(*c.status, "text/plain", ""));
    auto session = tovix::testing::session_for(dir.path, peer ? peer->url() : "http://127.0.0.1:1");
    block_on([](auto session, fs::path dir) -> asio::awaitable<int> {
      co_await upload_crash_report(session, dir);
      co_return 0;
    }(session, dir.path));
    EXPECT_EQ(fs::exists(dir.path / "crash.json"), c.kept);
    if (peer) {
      auto lines = peer->request_lines();
      EXPECT_EQ(lines.size(), c.sent ? 1u : 0u);
      if (c.sent && !lines.empty()) {
        EXPECT_EQ(lines[0], "POST /api/crash HTTP/1.1");
      }
    }
  }
}

}  // namespace
