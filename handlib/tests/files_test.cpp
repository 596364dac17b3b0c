#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <thread>

#include "fixture.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::testing;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {
bj::object path_arg(std::string_view p) { return {{"path", p}}; }
bj::object write_args(std::string_view p, std::string_view content) { return {{"path", p}, {"content", content}}; }
}  // namespace

TEST(ReadFile, TextsAndRefusals) {
  TempDir t;
  t.write("crlf.txt", "a\r\nb\r\n");
  t.write("utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
  t.write("big.txt", std::string(199'990, 'x') + "ABCDEFGHIJ" + std::string(50'000, 'y'));
  std::string long_text;
  for (int i = 0; i < 30'000; ++i) long_text += "字";  // 90,000 bytes, 30,000 characters
  t.write("long.txt", long_text);
  t.write("proj/.env.local", "KEY=1");
  t.write(".ssh/id_ed25519", "key");
  fs::create_directory(t.path / "dir");
  ::mkfifo((t.path / "fifo").c_str(), 0600);
  auto hand = make_hand(t.path);

  EXPECT_EQ(outcome(*hand, "read_file", path_arg("crlf.txt")).text, "a\nb\n");
  EXPECT_EQ(outcome(*hand, "read_file", path_arg("utf16.txt")).text, std::string("\uFFFD\uFFFDh\0i\0", 10));
  // Only the first 200,000 bytes are read; the cut then keeps 10,000 characters each side.
  EXPECT_EQ(outcome(*hand, "read_file", path_arg("big.txt")).text,
            std::string(10'000, 'x') + std::string(kCutMarker) + std::string(9'990, 'x') + "ABCDEFGHIJ");
  auto cut = outcome(*hand, "read_file", path_arg("long.txt")).text;
  EXPECT_EQ(cut, long_text.substr(0, 30'000) + std::string(kCutMarker) + long_text.substr(60'000));

  struct Refusal {
    std::string path, text;
  } refusals[] = {
      {"dir", "没有这个文件：dir"},
      {"fifo", "没有这个文件：fifo"},
      {"missing.txt", "没有这个文件：missing.txt"},
      {"proj/.env.local", "[不许做] proj/.env.local 像是钥匙 / 密码一类的文件，不读"},
      {" .ssh/id_ed25519", "[不许做]  .ssh/id_ed25519 像是钥匙 / 密码一类的文件，不读"},
      {"../x", "只能碰 " + t.path.string() + " 底下的东西"},
      {std::string(300, 'n'), "没有这个文件：" + std::string(300, 'n')},
  };
  for (const auto& r : refusals) {
    auto o = outcome(*hand, "read_file", path_arg(r.path));
    EXPECT_FALSE(o.ok) << r.path;
    EXPECT_EQ(o.text, r.text) << r.path;
  }
}

TEST(SendFile, SizeLimitAndEncoding) {
  TempDir t;
  t.write("exact.bin", std::string(10'485'760, 'a'));
  t.write("over.bin", std::string(10'485'761, 'a'));
  t.write("cert.pem", "x");
  auto hand = make_hand(t.path);
  auto exact = hand_dispatch_call(*hand, call("send_file", path_arg("exact.bin")));
  ASSERT_TRUE(exact->at("ok").as_bool());
  EXPECT_EQ(exact->at("output").as_string(), "传了 exact.bin（10.0 MB）");
  EXPECT_EQ(exact->at("file").at("data").as_string().size(), 13'981'016u);
  EXPECT_EQ(outcome(*hand, "send_file", path_arg("over.bin")).text, "over.bin 有 10.0 MB，超过 10 MB 传不了");
  EXPECT_EQ(outcome(*hand, "send_file", path_arg("cert.pem")).text,
            "[不许做] cert.pem 像是钥匙 / 密码一类的文件，不往外传");
}

TEST(HumanSize, Steps) {
  EXPECT_EQ(human_size(1023), "1023 字节");
  EXPECT_EQ(human_size(1536), "1 KB");
  EXPECT_EQ(human_size(1'572'864), "1.5 MB");
  EXPECT_EQ(human_size(10'485'761), "10.0 MB");
}

TEST(ListDir, OrderAndHiddenNames) {
  TempDir t;
  fs::create_directory(t.path / "B");
  fs::create_directory(t.path / ".git");
  t.write("a.txt", "");
  t.write("C.txt", "");
  fs::create_directory_symlink(t.path / "B", t.path / "linkdir");
  auto hand = make_hand(t.path);
  EXPECT_EQ(outcome(*hand, "list_dir", bj::object{}).text, "B/\nlinkdir/\na.txt\nC.txt");
  fs::create_directory(t.path / "dots");
  t.write("dots/.a", "");
  t.write("dots/.b", "");
  EXPECT_EQ(outcome(*hand, "list_dir", path_arg("dots")).text, "（空的）");
  EXPECT_EQ(outcome(*hand, "list_dir", path_arg("a.txt")).text, "不是目录：a.txt");
  EXPECT_EQ(outcome(*hand, "list_dir", path_arg("nope")).text, "不是目录：nope");
}

TEST(ListDir, TakesFiveHundredBeforeDroppingDotNames) {
  TempDir t;
  for (int i = 0; i < 100; ++i) fs::create_directory(t.path / fmt::format(".{}", 1000 + i));
  for (int i = 0; i < 500; ++i) t.write(fmt::format("f{}", 1000 + i), "");
  auto hand = make_hand(t.path);
  auto text = outcome(*hand, "list_dir", bj::object{}).text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 400);
}

TEST(WriteFile, RoundTripAndLineEnds) {
  TempDir t;
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand(t.path, log);
  struct Case {
    std::string path, before, content, after;
  } cases[] = {
      {"new.txt", "", "x\ny", "x\ny"},           {"run.bat", "", "x\ny", "x\r\ny"},
      {"RUN.CMD", "", "x\r\ny", "x\r\ny"},       {"lf.txt", "old\n", "x\r\ny", "x\ny"},
      {"crlf.txt", "old\r\n", "x\ny", "x\r\ny"}, {"sub/new/file.txt", "", "deep", "deep"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) t.write(c.path, c.before);
    auto o = outcome(*hand, "write_file", write_args(c.path, c.content));
    EXPECT_EQ(o.text, "写好了：" + (t.path / c.path).string()) << c.path;
    EXPECT_EQ(t.read(c.path), c.after) << c.path;
  }
  EXPECT_EQ(log->questions[0], "写文件 " + (t.path / "new.txt").string() + "（3 字）？");
  // No temporary file is left behind.
  for (auto& e : fs::recursive_directory_iterator(t.path))
    EXPECT_EQ(e.path().string().find("tovix-tmp"), std::string::npos);
  // Written then read back through the tool.
  EXPECT_EQ(outcome(*hand, "read_file", path_arg("sub/new/file.txt")).text, "deep");
}

TEST(WriteFile, KeepsTheModeOfTheFileItReplaces) {
  TempDir t;
  t.write("script.sh", "old");
  fs::permissions(t.path / "script.sh", fs::perms::owner_all);
  auto hand = make_hand(t.path);
  ASSERT_TRUE(outcome(*hand, "write_file", write_args("script.sh", "new")).ok);
  EXPECT_EQ(fs::status(t.path / "script.sh").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(WriteFile, StaleCheck) {
  TempDir t;
  t.write("doc.txt", "v1");
  auto hand = make_hand(t.path);
  ASSERT_TRUE(outcome(*hand, "read_file", path_arg("doc.txt")).ok);
  // The user saves the file meanwhile.
  t.write("doc.txt", "v2 by the user");
  auto stale = outcome(*hand, "write_file", write_args("doc.txt", "mine"));
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.text, (t.path / "doc.txt").string() +
                            " 在你读过以后被改过（多半是用户自己在改），没写——先重新 read_file，在新的那版上改");
  EXPECT_EQ(t.read("doc.txt"), "v2 by the user");
  // Read again: the write goes through, and a second write right after it too.
  ASSERT_TRUE(outcome(*hand, "read_file", path_arg("doc.txt")).ok);
  EXPECT_TRUE(outcome(*hand, "write_file", write_args("doc.txt", "mine")).ok);
  EXPECT_TRUE(outcome(*hand, "write_file", write_args("doc.txt", "mine again")).ok);
  EXPECT_EQ(t.read("doc.txt"), "mine again");
  // A file that was never read, or that is gone, is written without the check.
  t.write("other.txt", "x");
  EXPECT_TRUE(outcome(*hand, "write_file", write_args("other.txt", "y")).ok);
  fs::remove(t.path / "doc.txt");
  EXPECT_TRUE(outcome(*hand, "write_file", write_args("doc.txt", "back")).ok);
}

TEST(WriteFile, RefusalsAndOutsidePaths) {
  TempDir outside;
  TempDir t;
  fs::create_directory_symlink(outside.path, t.path / "out");
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand(t.path, log);
  std::string refused = "只能碰 " + t.path.string() + " 底下的东西";
  for (std::string p : std::vector<std::string>{"out/x.txt", "../x.txt", outside.path.string() + "/x.txt", "~nobody/x"})
    EXPECT_EQ(outcome(*hand, "write_file", write_args(p, "x")).text, refused) << p;
  EXPECT_TRUE(fs::is_empty(outside.path));
  EXPECT_TRUE(log->questions.empty());  // refused before the gate

  log->answer = false;
  EXPECT_EQ(outcome(*hand, "write_file", write_args("a.txt", "x")).text, "老板在电脑上拒绝了");
  EXPECT_FALSE(fs::exists(t.path / "a.txt"));
  log->answer = true;

  fs::create_directory(t.path / "adir");
  EXPECT_EQ(outcome(*hand, "write_file", write_args("adir", "x")).text, "IsADirectoryError: [Errno 21] Is a directory");

  // The allowed folder moved away.
  auto gone = make_hand(t.path / "moved");
  EXPECT_EQ(outcome(*gone, "write_file", write_args("a.txt", "x")).text,
            "这个文件夹找不到了（被挪走、改名了？）：" + (t.path / "moved").string());
}

TEST(WriteFile, ConcurrentWritersNeverMixTheirBytes) {
  TempDir t;
  auto hand = make_hand(t.path);
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) contents.push_back(std::string(200'000, char('a' + i)));
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] { outcome(*hand, "write_file", write_args("shared.txt", contents[std::size_t(i)])); });
  for (auto& w : writers) w.join();
  std::string result = t.read("shared.txt");
  EXPECT_NE(std::find(contents.begin(), contents.end(), result), contents.end());
}
