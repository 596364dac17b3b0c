// Space files against a small local HTTP peer: names, addresses, the error
// replies, stalled and dropped transfers, the internet mark, the two file
// commands on the simulated dialogs, and the project folder picker on a real
// tree.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/files/download.hpp"
#include "app/files/file_commands.hpp"
#include "app/files/file_names.hpp"
#include "app/files/git_config.hpp"
#include "app/files/origin_mark.hpp"
#include "app/files/space_url.hpp"
#include "app/files/temp_folder.hpp"
#include "canned_http.hpp"
#include "cloud/session.hpp"
#include "core/block_on.hpp"
#include "platform/dialogs_sim.hpp"
#include "platform/protect.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace tovix;
using namespace tovix::app;
using tovix::testing::TempDir;
using CannedPeer = tovix::testing::CannedHttp;
using tovix::testing::http_answer;
using tovix::testing::session_for;

// Returns nullopt when the attribute cannot be read, which differs from an empty mark. The system
// call gives the length and adds no closing zero, so the string is built from that length.
std::optional<std::string> origin_of(const fs::path& p) {
  char buf[4096];
  auto n = ::getxattr(p.c_str(), kOriginAttribute, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, std::size_t(n));
}

// Only the part after the last slash or backslash is kept, then forbidden and control characters
// become "_" and dots and spaces at the ends are trimmed: "a/b\c:d?.txt" is cut to "c:d?.txt" and
// ends as "c_d_.txt". If nothing is left, the name is "文件". Reserved device names get a leading
// "_" in any letter case and with any extension, but only when the whole stem matches, so "COM10"
// and "console.txt" stay as they are.
TEST(SpaceFiles, SanitizedNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a/b\\c:d?.txt", "c_d_.txt"},
      {".. report ..", "report"},
      {"...", "文件"},
      {"dir/", "文件"},
      {"", "文件"},
      {"nul", "_nul"},
      {"Com1.log", "_Com1.log"},
      {"LPT0", "_LPT0"},
      {"con.txt", "_con.txt"},
      {"COM10", "COM10"},
      {"console.txt", "console.txt"},
      {"a<b>c\"d|e*f", "a_b_c_d_e_f"},
      {"tab\there\x7f", "tab_here_"},
      {"报告\xc2\x85终稿.pdf", "报告_终稿.pdf"},  // U+0085 is a control character
      {"x/..", "文件"},
      {std::string_view("a\0b.txt", 7), "a_b.txt"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

// Empty, "." and ".." segments are dropped and do not climb: "a//b/../c.txt" keeps "b". A percent
// sign in a name is itself encoded, so "%2e%2e" travels as "%252e%252e" and cannot turn into ".."
// on the way. An empty project adds no parameter. A space is "%20" in the path but "+" in the
// query.
TEST(SpaceFiles, AddressSegmentsAndQuery) {
  TempDir dir;
  auto session = session_for(dir.path, "https://cloud.example/base");
  struct Case {
    std::string_view path;
    std::optional<std::string> project;
    bool zip;
    std::string_view url;
  } cases[] = {
      {"x/./y//z.pdf", std::nullopt, false, "https://cloud.example/base/api/space/files/x/y/z.pdf"},
      {"a//b/../c.txt", std::nullopt, false, "https://cloud.example/base/api/space/files/a/b/c.txt"},
      {"my file#1.txt", std::nullopt, false, "https://cloud.example/base/api/space/files/my%20file%231.txt"},
      {"../../etc/passwd", std::nullopt, false, "https://cloud.example/base/api/space/files/etc/passwd"},
      {"a%2F..%2Fb", std::nullopt, false, "https://cloud.example/base/api/space/files/a%252F..%252Fb"},
      {"%2e%2e/x", std::nullopt, false, "https://cloud.example/base/api/space/files/%252e%252e/x"},
      {std::string_view("n\0ul", 4), std::nullopt, false, "https://cloud.example/base/api/space/files/n%00ul"},
      {"docs/plans", "", true, "https://cloud.example/base/api/space/files/docs/plans?zip=1"},
      {"r.pdf", "项目 A", false, "https://cloud.example/base/api/space/files/r.pdf?project=%E9%A1%B9%E7%9B%AE+A"},
  };
  for (const auto& c : cases) {
    auto url = space_file_url(*session->store, c.path, c.project, c.zip);
    ASSERT_TRUE(url) << c.path;
    EXPECT_EQ(*url, c.url) << c.path;
  }
  auto broken = session_for(dir.path, "not a url");
  EXPECT_FALSE(space_file_url(*broken->store, "a", std::nullopt, false));
  // This address parses but has no place for a path, so it is refused with a message of its own
  // kind and not extended.
  auto opaque = session_for(dir.path, "mailto:x");
  auto refused = space_file_url(*opaque->store, "a", std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "地址不对");
}

TEST(SpaceFiles, DownloadReplies) {
  // The page is shown the server's "detail" only when that is text; a number, HTML or an empty
  // body gives the general message with the status. A connection lost after the head has a
  // different message from one lost before it, though both carry the network code.
  struct Case {
    std::string name;
    std::string response;
    std::optional<std::string> error;  // nullopt: the file holds "hello"
    std::string_view code = {};
  } cases[] = {
      {"ok", http_answer(200, "application/octet-stream", "hello"), std::nullopt},
      {"detail", http_answer(403, "application/json", R"({"detail":"不行"})"), "不行", kDownloadStatus},
      {"detail not text", http_answer(403, "application/json", R"({"detail":5})"), "没取回来（403）", kDownloadStatus},
      {"html", http_answer(500, "text/html", "<h1>oops</h1>"), "没取回来（500）", kDownloadStatus},
      {"empty 404", http_answer(404, "text/plain", ""), "没取回来（404）", kDownloadStatus},
      {"dropped", http_answer(200, "application/octet-stream", "hel", 1000), "下到一半网络断了，再试一次",
       kDownloadNetwork},
      {"no head", "garbage\r\n\r\n", "网络断了，好了再试", kDownloadNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CannedPeer peer(c.response);
    auto session = session_for(dir.path, peer.url());
    fs::path dest = dir.path / "out.bin";
    auto st = block_on(download_space_file(session, "a/out.bin", std::nullopt, false, dest));
    // Checked before the two outcomes part, because the part file must be gone after a success as
    // well as after a failure.
    EXPECT_FALSE(fs::exists(dir.path / "out.bin.part"));
    if (c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, *c.error);
      EXPECT_EQ(st.error().code, c.code);
      // A failed transfer must not leave a file under the final name, where it would pass for a
      // complete one.
      EXPECT_FALSE(fs::exists(dest));
    } else {
      ASSERT_TRUE(st) << st.error().message;
      EXPECT_EQ(dir.read("out.bin"), "hello");
    }
  }
  {
    SCOPED_TRACE("network down");
    TempDir dir;
    // Nothing is expected to listen on this local port, so the connection itself fails and no
    // reply is ever read.
    auto session = session_for(dir.path, "http://127.0.0.1:1");
    auto st = block_on(download_space_file(session, "a", std::nullopt, false, dir.path / "a"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "网络断了，好了再试");
    EXPECT_EQ(st.error().code, kDownloadNetwork);
  }
}

TEST(SpaceFiles, PartFileIsNeverFollowedOrLeft) {
  TempDir dir;
  CannedPeer peer(http_answer(200, "application/octet-stream", "hello"));
  auto session = session_for(dir.path, peer.url());
  // A link planted where the part file goes must not redirect the write.
  dir.write("victim", "keep");
  fs::create_symlink(dir.path / "victim", dir.path / "out.bin.part");
  auto st = block_on(download_space_file(session, "out.bin", std::nullopt, false, dir.path / "out.bin"));
  ASSERT_FALSE(st);
  // Only the beginning is compared, since the rest of the message is the reason for the failure.
  // The code is what tells a local write failure from a network one.
  EXPECT_TRUE(st.error().message.starts_with("写不进去：")) << st.error().message;
  EXPECT_EQ(st.error().code, kDownloadWrite);
  // The link's target still holds its old text: the part file was not opened through the link.
  EXPECT_EQ(dir.read("victim"), "keep");
  EXPECT_FALSE(fs::exists(dir.path / "out.bin"));
  // A destination in a folder that is not there.
  auto missing = block_on(download_space_file(session, "out.bin", std::nullopt, false, dir.path / "no" / "out.bin"));
  // The download does not create the folder it is asked to write into; its absence is reported as
  // a write failure too.
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("写不进去：")) << missing.error().message;
  EXPECT_EQ(missing.error().code, kDownloadWrite);
}

// The peer delivers ten bytes of a much longer body and then nothing more. The deadline runs on
// virtual time, so the ten seconds pass without being waited for, and the stall ends with the same
// message as a dropped connection.
TEST(SpaceFiles, StalledTransferEndsAtTheChunkDeadline) {
  TempDir dir;
  CannedPeer peer(http_answer(200, "application/octet-stream", "part of it", 100000), true);
  auto session = session_for(dir.path, peer.url());
  ManualClock clock;
  fs::path part = dir.path / "big.bin.part";
  // The download blocks the test's own thread until it ends, so the clock has to be moved from a
  // second one.
  std::thread advance([&] {
    // Once the first bytes are on disk, time passes beyond the deadline.
    for (int i = 0; i < 1000; ++i) {
      std::error_code ec;
      // The loop gives up after 1000 × 10 ms, so a download that never writes cannot hold this
      // thread here for good.
      if (fs::exists(part, ec) && fs::file_size(part, ec) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Time may only move once the download is waiting on the clock; moved earlier, it would pass
    // before the deadline had been set.
    clock.wait_for_sleepers(1);
    // Five seconds alone stay under the limit of ten; the six that follow bring the total to
    // eleven and end the wait.
    clock.advance(std::chrono::seconds(5));
    clock.advance(std::chrono::seconds(6));
  });
  auto st = block_on(download_space_file(session, "big.bin", std::nullopt, false, dir.path / "big.bin",
                                         {.clock = &clock, .chunk_deadline = std::chrono::seconds(10)}));
  // Joined before the first assertion, because a failed one returns at once, and destroying a
  // thread that was not joined ends the whole program.
  advance.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "下到一半网络断了，再试一次");
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(dir.path / "big.bin"));
}

// Carriage returns and line feeds are taken out and the rest is joined, so the mark stays on one
// line. Empty text is still written as an empty mark, and a file that is not there is an error.
TEST(SpaceFiles, MarkHoldsTheServerText) {
  TempDir dir;
  auto file = dir.write("f.txt", "x");
  ASSERT_TRUE(mark_from_internet(file, "https://cloud.example\r\n/x"));
  EXPECT_EQ(origin_of(file), "https://cloud.example/x");
  ASSERT_TRUE(mark_from_internet(file, ""));
  EXPECT_EQ(origin_of(file), "");
  EXPECT_FALSE(mark_from_internet(dir.path / "missing", "h"));
}

// The scripted dialogs and the attribute writer belong to the process and not to the fixture, so
// they are reset around each test to keep one test's script from answering the next.
struct Commands : ::testing::Test {
  void SetUp() override { platform::sim::reset_dialogs(); }
  void TearDown() override {
    set_attribute_writer(nullptr);
    platform::sim::reset_dialogs();
  }
  // Opening a file is replaced by recording its path, and the temporary root is the test's own
  // folder. The callback captures the fixture, so a context must not outlive it.
  SpaceFileContext context(const std::string& server) {
    return {.session = session_for(dir.path, server),
            .limits = {},
            .open = [this](const std::string& path) -> Status {
              opened.push_back(path);
              return {};
            },
            .temp_root = dir.path};
  }
  TempDir dir;
  std::vector<std::string> opened;
};

TEST_F(Commands, FileSaveAsksForThePlaceAndMarksTheFile) {
  CannedPeer peer(http_answer(200, "application/zip", "PK"));
  auto ctx = context(peer.url());
  auto dest = (dir.path / "plans.zip").string();
  platform::sim::script_dialog_answer(dest);
  // The place is asked for first, then the file is fetched, written there and marked with the
  // server's address.
  auto reply = block_on(file_save(ctx, "main", "docs/plans", std::string(""), true));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, bj::value(dest));
  auto shown = platform::sim::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "save");
  // The suggested name is the last part of the path, with ".zip" added because a folder is fetched
  // as an archive.
  EXPECT_EQ(shown[0].text, "plans.zip");
  EXPECT_EQ(shown[0].owner, "main");
  ASSERT_EQ(peer.request_lines().size(), 1u);
  // The empty project given above leaves no trace in the request.
  EXPECT_EQ(peer.request_lines()[0], "GET /api/space/files/docs/plans?zip=1 HTTP/1.1");
  EXPECT_EQ(dir.read("plans.zip"), "PK");
  EXPECT_EQ(origin_of(dest), peer.url());

  // Cancelled: null, nothing fetched.
  auto cancelled = block_on(file_save(ctx, "main", "a.txt", std::nullopt, false));
  // The one scripted answer has been used up, and a dialog without an answer counts as cancelled.
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(peer.request_lines().size(), 1u);

  auto foreign = block_on(file_save(ctx, "tray", "a.txt", std::nullopt, false));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "只有 Tovix 主界面能取文件");
  // Two dialogs for three calls: the flyout was refused before anyone was asked for a place.
  EXPECT_EQ(platform::sim::shown_dialogs().size(), 2u);
}

TEST_F(Commands, FileOpenTypesFolderAndMark) {
  CannedPeer peer(http_answer(200, "application/octet-stream", "doc"));
  auto ctx = context(peer.url());
  auto refused = block_on(file_open(ctx, "main", "bin/data.exe", std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "这种文件不直接打开，先存到电脑上再看");
  // The type is judged from the name alone, before anything is requested.
  EXPECT_TRUE(peer.request_lines().empty());

  // The extension is matched without regard to letter case, and the file keeps its own spelling.
  // The project name is cleaned like a file name, so "项目/一" gives the folder "一"; without a
  // project the folder is "tovix".
  auto ok = block_on(file_open(ctx, "main", "r/Report.DOCX", std::string("项目/一")));
  ASSERT_TRUE(ok) << ok.error().message;
  fs::path mine = dir.path / ("Tovix-" + std::to_string(::getuid()));
  fs::path expected = mine / "一" / "Report.DOCX";
  ASSERT_EQ(opened, std::vector<std::string>{expected.string()});
  EXPECT_EQ(origin_of(expected), peer.url());
  struct stat st {};
  // lstat looks at the entry itself and would not follow a link put in its place. The folder must
  // be open to its owner only, since the temporary root may be shared with other users.
  ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Where the mark cannot be written, a .doc is deleted and refused, a .docx opens.
  set_attribute_writer([](const char*, const char*, const void*, std::size_t, int) {
    // Fails the way the system call does on a file system without such attributes: -1, with the
    // reason in errno.
    errno = ENOTSUP;
    return -1;
  });
  auto doc = block_on(file_open(ctx, "main", "old.doc", std::nullopt));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, "这台电脑的临时文件夹打不上「网上来的」标记，这种文件不直接打开，先存到电脑上再看");
  // The file had to be downloaded before it could be marked, so the refusal also has to delete it
  // again.
  EXPECT_FALSE(fs::exists(mine / "tovix" / "old.doc"));
  auto docx = block_on(file_open(ctx, "main", "new.docx", std::nullopt));
  ASSERT_TRUE(docx) << docx.error().message;
  EXPECT_EQ(opened.back(), (mine / "tovix" / "new.docx").string());
}

TEST_F(Commands, FileOpenRefusesAForeignTemporaryFolder) {
  CannedPeer peer(http_answer(200, "application/octet-stream", "x"));
  auto ctx = context(peer.url());
  fs::path mine = dir.path / ("Tovix-" + std::to_string(::getuid()));
  fs::create_directory(dir.path / "elsewhere");
  // The per-user folder's name is already taken by a link to another place. It must be refused
  // before the request is sent, with nothing written through the link.
  fs::create_directory_symlink(dir.path / "elsewhere", mine);
  auto r = block_on(file_open(ctx, "main", "a.txt", std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_empty(dir.path / "elsewhere"));
  EXPECT_TRUE(peer.request_lines().empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(Commands, FileOpenWriteFailureNamesTheOpenCopy) {
  CannedPeer peer(http_answer(200, "application/octet-stream", "x"));
  auto ctx = context(peer.url());
  // Creates the folder that file_open will use without a project, so that the obstacle can be put
  // there beforehand.
  auto folder = temp_download_folder(dir.path, std::nullopt);
  ASSERT_TRUE(folder);
  // A folder where the file goes: the rename cannot replace it.
  fs::create_directory(*folder / "a.txt");
  // With a file inside, the folder cannot be mistaken for an empty one that might be replaced.
  dir.write(*folder / "a.txt" / "inside", "x");
  auto r = block_on(file_open(ctx, "main", "a.txt", std::nullopt));
  ASSERT_FALSE(r);
  // The download's own write message is exchanged for one that fits the temporary folder, while
  // the code remains that of a write failure.
  EXPECT_EQ(r.error().message, "放不进临时文件夹（可能正开着一份同名的），关掉再试");
  EXPECT_EQ(r.error().code, kDownloadWrite);
  EXPECT_FALSE(fs::exists(*folder / "a.txt.part"));
}

// Only a failed write on this computer is told as the temporary folder's; the
// server's own refusal reaches the page in its words, whatever they say.
TEST_F(Commands, FileOpenPassesTheServersRefusalOn) {
  // The server's text begins with the same words as a failed write on this computer. The choice of
  // message must therefore rest on the error code, here the status one, and not on the wording.
  CannedPeer peer(http_answer(507, "application/json", R"({"detail":"写不进去：空间满了"})"));
  auto ctx = context(peer.url());
  auto r = block_on(file_open(ctx, "main", "a.txt", std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "写不进去：空间满了");
  EXPECT_EQ(r.error().code, kDownloadStatus);
  EXPECT_TRUE(opened.empty());
}

struct FolderPick : ::testing::Test {
  void SetUp() override { platform::sim::reset_dialogs(); }
  void TearDown() override { platform::sim::reset_dialogs(); }
  // An empty device name stands for a computer that is not linked yet; the root is the folder that
  // picks are confined to.
  std::shared_ptr<SettingsStore> store(std::string device, std::string root) {
    Settings s;
    s.device = std::move(device);
    s.hand_root = std::move(root);
    return std::make_shared<SettingsStore>(dir.path / "data", s);
  }
  // Scripts one answer and uses it up in the same call. Calling folder_pick directly, without a
  // script, acts as a cancelled dialog.
  Result<bj::value> pick(const std::shared_ptr<SettingsStore>& settings, const fs::path& answer) {
    platform::sim::script_dialog_answer(answer.string());
    return block_on(folder_pick(settings));
  }
  TempDir dir;
};

TEST_F(FolderPick, OnlyInsideTheAllowedRoot) {
  fs::path root = dir.path / "Work";
  // "Workshop" begins with the same letters as the root and "work" differs only in case, so
  // comparing the paths as plain text or without regard to case would let a wrong folder in.
  for (auto sub : {"Work/App", "Workshop", "work", "outside"}) fs::create_directories(dir.path / sub);
  // The link lies inside the root but its target does not, so the check has to follow links before
  // it compares.
  fs::create_directory_symlink(dir.path / "outside", root / "link");
  auto settings = store("pc-1", root.string());
  const std::string refusal = "Tovix 在这台电脑上只能碰 " + root.string() + " 底下的东西，换一个。";
  const std::pair<fs::path, bool> cases[] = {
      {root, true},
      {root / "App", true},
      {root / "App" / ".." / "App", true},
      {dir.path / "Workshop", false},
      {dir.path / "work", false},  // another folder on this system
      {root / "link", false},      // a link that leads out
      {root / ".." / "outside", false},
  };
  for (const auto& [answer, inside] : cases) {
    auto r = pick(settings, answer);
    if (inside) {
      ASSERT_TRUE(r) << answer << ": " << r.error().message;
      // The path comes back as it was picked, not in resolved form: "Work/App/../App" is accepted
      // and returned with its "..".
      EXPECT_EQ(r->at("path"), bj::value(answer.string()));
      EXPECT_EQ(r->at("device"), "pc-1");
    } else {
      ASSERT_FALSE(r) << answer;
      EXPECT_EQ(r.error().message, refusal);
    }
  }
  // A cancelled dialog is a success with null, not an error, so the page can tell it from a
  // refusal.
  auto cancelled = block_on(folder_pick(settings));
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  auto shown = platform::sim::shown_dialogs();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].kind, "folder");
  EXPECT_EQ(shown[0].text, "选这个项目的代码在这台电脑上的文件夹");
  EXPECT_EQ(shown[0].start, root.string()) << "it opens in the allowed folder";
}

TEST_F(FolderPick, UnlinkedComputerOpensNoDialog) {
  auto r = block_on(folder_pick(store("", dir.path.string())));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "这台电脑还没连上 Tovix，连上了再选文件夹。");
  // The refusal comes first, so the user is not asked to choose a folder that could not be used.
  EXPECT_TRUE(platform::sim::shown_dialogs().empty());
}

// A config that cannot be used never spoils the pick: the reply still succeeds and its "config" is
// null.
TEST_F(FolderPick, GitConfigOnlyWhenSafeToRead) {
  auto settings = store("pc", dir.path.string());
  auto repo = [&](const std::string& name) {
    fs::create_directories(dir.path / name / ".git");
    return dir.path / name;
  };
  auto config_of = [&](const fs::path& folder) {
    auto r = pick(settings, folder);
    EXPECT_TRUE(r) << folder;
    // A failed pick gives "error", which is neither null nor any expected content, so the caller's
    // check fails too.
    return r ? r->at("config") : bj::value("error");
  };
  // The limit itself is allowed. One byte more gives null and not a shortened text, which could
  // end in the middle of an entry.
  std::string limit(kGitConfigLimit, 'a');
  dir.write(repo("exact") / ".git" / "config", limit);
  EXPECT_EQ(config_of(dir.path / "exact"), bj::value(limit));
  dir.write(repo("over") / ".git" / "config", limit + "a");
  EXPECT_TRUE(config_of(dir.path / "over").is_null());
  // The two 0xe9 bytes are "é" in Latin-1 but not valid UTF-8, which the JSON reply needs.
  dir.write(repo("latin1") / ".git" / "config", "name = \xe9t\xe9");
  EXPECT_TRUE(config_of(dir.path / "latin1").is_null());

  // .git as a file (a worktree), .git as a link, config as a link, a folder or a FIFO.
  fs::create_directories(dir.path / "worktree");
  dir.write(dir.path / "worktree" / ".git", "gitdir: /elsewhere");
  EXPECT_TRUE(config_of(dir.path / "worktree").is_null());
  fs::create_directories(dir.path / "linked");
  // Both links lead to the "exact" repository, whose config was read successfully above. The null
  // can therefore only come from the link, not from the content.
  fs::create_directory_symlink(dir.path / "exact" / ".git", dir.path / "linked" / ".git");
  EXPECT_TRUE(config_of(dir.path / "linked").is_null());
  fs::create_symlink(dir.path / "exact" / ".git" / "config", repo("cfglink") / ".git" / "config");
  EXPECT_TRUE(config_of(dir.path / "cfglink").is_null());
  fs::create_directories(repo("cfgdir") / ".git" / "config");
  EXPECT_TRUE(config_of(dir.path / "cfgdir").is_null());
  // Opening a FIFO in the ordinary way waits for a writer, and there is none here, so a reader
  // that did not check the kind of file would hang the test.
  ASSERT_EQ(::mkfifo((repo("fifo") / ".git" / "config").c_str(), 0600), 0);
  EXPECT_TRUE(config_of(dir.path / "fifo").is_null());
  // A folder without any ".git" is a valid choice as well and simply has no config.
  EXPECT_TRUE(config_of(dir.path).is_null());
}

}  // namespace
