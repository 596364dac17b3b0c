#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fixture.hpp"
#include "handlib/paths.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::testing;
namespace fs = std::filesystem;

namespace {

// A tree with links that stay inside and links that lead out.
struct HostileTree {
  TempDir outside;  // a folder next to the allowed one
  TempDir t;
  HostileTree() {
    t.write("docs/a.txt", "A");
    outside.write("secret.txt", "S");
    fs::create_directory_symlink(outside.path, t.path / "out");         // folder link pointing out
    fs::create_symlink(outside.path / "secret.txt", t.path / "s.txt");  // file link pointing out
    fs::create_symlink(t.path / "docs/a.txt", t.path / "in.txt");       // file link inside
    fs::create_directory_symlink("docs", t.path / "docs2");             // relative folder link inside
    fs::create_symlink(t.path / "missing", t.path / "dangling");        // dangling
    fs::create_symlink("loop", t.path / "loop");                        // a link to itself
    fs::create_directory(t.path / "Case");
  }
};

}  // namespace

TEST(ResolveInRoot, HostilePathTable) {
  HostileTree h;
  const fs::path& T = h.t.path;
  auto hand = make_hand(T);
  ::setenv("HOME", T.c_str(), 1);
  std::string refused = "只能碰 " + T.string() + " 底下的东西";
  struct Case {
    std::string in;
    std::optional<fs::path> out;  // nullopt: refused
  } cases[] = {
      {"", T},
      {".", T},
      {"docs/a.txt", T / "docs/a.txt"},
      {" \tdocs/a.txt\u3000", T / "docs/a.txt"},
      {"docs/../docs/./a.txt", T / "docs/a.txt"},
      {"~", T},
      {"~/docs", T / "docs"},
      {"~//docs", T / "docs"},
      {"~\\docs", T / "docs"},
      {T.string() + "/docs", T / "docs"},            // absolute inside
      {"new/sub/file.txt", T / "new/sub/file.txt"},  // not there yet: lexical
      {"in.txt", T / "docs/a.txt"},                  // link inside: its target
      {"docs2/a.txt", T / "docs/a.txt"},
      {"Case/x", T / "Case/x"},
      {"../x", std::nullopt},
      {"docs/../../x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"~root/x", std::nullopt},
      {"~~", std::nullopt},
      {"~x", std::nullopt},
      {"out/secret.txt", std::nullopt},  // symlinked parent pointing out
      {"out", std::nullopt},
      {"s.txt", std::nullopt},  // file link pointing out
      {"dangling", std::nullopt},
      {"loop", std::nullopt},
      {std::string("docs\0/../../etc", 15), std::nullopt},  // NUL byte
      {T.string() + "x", std::nullopt},                     // a sibling whose name starts the same
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = resolve_in_root(*hand, c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().message;
      EXPECT_EQ(*r, *c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in << " → " << r->string();
      EXPECT_EQ(r.error().message, refused) << c.in;
    }
  }
  // Another letter case is another folder on Linux.
  auto other_case = make_hand(h.t.path / "case");
  EXPECT_FALSE(resolve_in_root(*other_case, (h.t.path / "Case/x").string()));
}

TEST(ResolveInRoot, NoHomeRefusesTildeForms) {
  TempDir t;
  auto hand = make_hand(t.path);
  std::string old = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::setenv("HOME", "", 1);
  // The password database still gives a home; only when both are missing are the forms refused.
  auto home = expand_home("~");
  if (home) {
    EXPECT_FALSE(home->empty());
  }
  EXPECT_EQ(expand_home("plain"), fs::path("plain"));
  EXPECT_EQ(expand_home(""), fs::path());
  EXPECT_FALSE(expand_home("~user"));
  ::setenv("HOME", old.c_str(), 1);
}

TEST(PathWithin, ComponentsCaseSensitively) {
  EXPECT_TRUE(path_within("/home/bob", "/home/bob"));
  EXPECT_TRUE(path_within("/home/bob/x", "/home/bob/"));
  EXPECT_FALSE(path_within("/home/bobby", "/home/bob"));
  EXPECT_FALSE(path_within("/home/BOB/x", "/home/bob"));
  EXPECT_FALSE(path_within("/home", "/home/bob"));
  EXPECT_TRUE(path_within("/anything", "/"));
}

TEST(NormalizePath, Errors) {
  EXPECT_FALSE(normalize_path(""));
  TempDir t;
  fs::create_symlink(t.path / "nowhere", t.path / "dangling");
  EXPECT_FALSE(normalize_path(t.path / "dangling"));
  EXPECT_EQ(*normalize_path(t.path / "a/../b/./c"), t.path / "b/c");
  ASSERT_EQ(::chdir(t.path.c_str()), 0);
  EXPECT_EQ(*normalize_path("rel"), t.path / "rel");
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(SensitivePath, Table) {
  struct Case {
    const char* path;
    bool sensitive;
  } cases[] = {
      {"/h/Projects/.env.local", true},
      {"/h/x/.SSH/config", true},
      {"/h/chrome/Default/Login Data", true},
      {"/h/cert.PEM", true},
      {"/h/.ssh", false},
      {"/h/.ssh/known_hosts", true},
      {"/h/id_rsa.pub", true},
      {"/h/.env", true},
      {"/h/.netrc", true},
      {"/h/vault.KDBX", true},
      {"/h/.local/share/keyrings/login.keyring", true},
      {"/h/ÉTÉ/.Git-Credentials", true},
      {"/h/environment.txt", false},
      {"/h/my.env", false},
      {"/h/keys/readme.md", false},
      {"/h/id.txt", false},
      {"/h/cookies.txt", false},
      {"/h/.local/share/cn.tovix.windows/session.bin", true},
      {"/h/backup/session.bin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_path(c.path), c.sensitive) << c.path;
}

class OpenInRoot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_openat2_available_for_tests(GetParam()); }
  void TearDown() override { set_openat2_available_for_tests(true); }
};

TEST_P(OpenInRoot, RefusesWhatLeadsOutEvenWhenSwappedAfterTheCheck) {
  HostileTree h;
  const fs::path& T = h.t.path;
  auto hand = make_hand(T);
  // Resolved while it was a plain file inside...
  h.t.write("swap/target.txt", "inside");
  auto resolved = resolve_in_root(*hand, "swap/target.txt");
  ASSERT_TRUE(resolved);
  // ...then its folder is replaced by a link that leads out.
  fs::rename(T / "swap", T / "swap-old");
  fs::create_directory_symlink(h.outside.path, T / "swap");
  h.outside.write("target.txt", "outside");
  auto fd = open_in_root(T, *resolved, O_RDONLY);
  EXPECT_FALSE(fd);
  // The file itself swapped for a link pointing out.
  fs::remove(T / "swap");
  fs::rename(T / "swap-old", T / "swap");
  fs::remove(T / "swap/target.txt");
  fs::create_symlink(h.outside.path / "target.txt", T / "swap/target.txt");
  EXPECT_FALSE(open_in_root(T, *resolved, O_RDONLY));
  // Creating through a swapped parent creates nothing outside.
  fs::rename(T / "swap", T / "swap-old");
  fs::create_directory_symlink(h.outside.path, T / "swap");
  EXPECT_FALSE(open_in_root(T, T / "swap/new.txt", O_WRONLY | O_CREAT, 0644));
  EXPECT_FALSE(fs::exists(h.outside.path / "new.txt"));
  // Plain files and the folder itself open.
  EXPECT_TRUE(open_in_root(T, T / "docs/a.txt", O_RDONLY));
  EXPECT_TRUE(open_in_root(T, T, O_RDONLY | O_DIRECTORY));
  EXPECT_FALSE(open_in_root(T, h.outside.path / "secret.txt", O_RDONLY));
}

TEST_P(OpenInRoot, ExactOpenRefusesALinkSwappedInEvenOneThatStaysInside) {
  TempDir t;
  const fs::path& T = t.path;
  t.write("key.pem", "KEY");
  t.write("notes/f.txt", "notes");
  fs::create_directory(T / "keys");
  t.write("keys/f.txt", "KEY");
  auto hand = make_hand(T);
  auto resolved = resolve_in_root(*hand, "notes/f.txt");
  ASSERT_TRUE(resolved);
  auto refused = [&] {
    auto fd = open_exact_in_root(T, *resolved, O_RDONLY);
    return !fd && fd.error() == std::errc::too_many_symbolic_link_levels;
  };
  EXPECT_TRUE(open_exact_in_root(T, *resolved, O_RDONLY));
  // The file becomes a link to a key inside the folder.
  fs::rename(T / "notes/f.txt", T / "notes/f.old");
  fs::create_symlink("../key.pem", T / "notes/f.txt");
  EXPECT_TRUE(refused());
  fs::remove(T / "notes/f.txt");
  fs::rename(T / "notes/f.old", T / "notes/f.txt");
  // Its folder becomes a link to a folder of keys inside.
  fs::rename(T / "notes", T / "notes-old");
  fs::create_directory_symlink("keys", T / "notes");
  EXPECT_TRUE(refused());
  // Its folder renamed away with a plain copy put in its place opens the copy.
  fs::remove(T / "notes");
  fs::create_directory(T / "notes");
  t.write("notes/f.txt", "copy");
  EXPECT_TRUE(open_exact_in_root(T, *resolved, O_RDONLY));
}

INSTANTIATE_TEST_SUITE_P(Openat2AndFallback, OpenInRoot, ::testing::Bool());

TEST(OpenInRoot, SwapRaceNeverReadsOutside) {
  HostileTree h;
  const fs::path& T = h.t.path;
  h.t.write("race/f.txt", "inside");
  h.outside.write("f.txt", "outside");
  fs::create_directory(T / "real");
  fs::copy_file(T / "race/f.txt", T / "real/f.txt");
  fs::create_directory_symlink(h.outside.path, T / "evil");
  auto hand = make_hand(T);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Flip race/ between the real folder and a link that leads out.
    while (!stop) {
      ::rename((T / "race").c_str(), (T / "race-tmp").c_str());
      ::symlink(h.outside.path.c_str(), (T / "race").c_str());
      ::unlink((T / "race").c_str());
      ::rename((T / "race-tmp").c_str(), (T / "race").c_str());
    }
  });
  int inside = 0;
  for (int i = 0; i < 2000; ++i) {
    auto r = outcome(*hand, "read_file", boost::json::object{{"path", "race/f.txt"}});
    EXPECT_NE(r.text, "outside");
    if (r.ok) ++inside;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(inside, 0);
}

// A file checked as plain and then flipped to a link to a key inside the
// folder (or its folder to a link to the key's folder) must never give the
// key's bytes to read_file or send_file. The reader's loop is the bound; the
// swapper runs until the reader is done.
TEST(OpenInRoot, SwapToAnInsideKeyNeverLeaksIt) {
  TempDir t;
  const fs::path& T = t.path;
  t.write("id_rsa", "KEY");
  t.write(".ssh/f.txt", "KEY");
  t.write("plain/f.txt", "plain");
  t.write("plain-copy/f.txt", "plain");
  auto hand = make_hand(T);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path file = T / "plain/f.txt", parked = T / "plain/f.parked";
    const fs::path folder = T / "plain-copy", parked_folder = T / "plain-copy.parked";
    while (!stop) {
      ::rename(file.c_str(), parked.c_str());
      // Relative links: RESOLVE_BENEATH itself refuses absolute ones.
      ::symlink("../id_rsa", file.c_str());
      ::rename(folder.c_str(), parked_folder.c_str());
      ::symlink(".ssh", folder.c_str());
      ::unlink(file.c_str());
      ::rename(parked.c_str(), file.c_str());
      ::unlink(folder.c_str());
      ::rename(parked_folder.c_str(), folder.c_str());
    }
  });
  int plain = 0;
  std::string leak;  // the first result that carried the key
  for (int i = 0; i < 4000 && leak.empty(); ++i) {
    for (const char* path : {"plain/f.txt", "plain-copy/f.txt"}) {
      const char* tool = i % 2 ? "send_file" : "read_file";
      // The whole result message: neither the key's text nor its Base64 ("S0VZ").
      std::string result = run(*hand, call(tool, boost::json::object{{"path", path}}));
      if (result.find("KEY") != std::string::npos || result.find("S0VZ") != std::string::npos)
        leak = std::string(tool) + " " + path + ": " + result;
      if (result.find("\"ok\":true") != std::string::npos) ++plain;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leak, "");
  EXPECT_GT(plain, 0);
}
