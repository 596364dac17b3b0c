/*
 * Follows a package from its bytes to an installed version, and tests when an install may start.
 * make_zip builds archives in memory, including ones that ordinary tools would not write, for
 * unpack_package; the Install suite adds minisign signatures to test install_package and the
 * clean-up of old versions. The later tests replace the outside steps with lambdas that append to
 * a list, so comparing that list checks both which steps ran and their order. The loop test runs
 * on a manual clock.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/runtime.hpp"
#include "minisign_tool.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::update {
namespace {

namespace fs = std::filesystem;

// One archive entry. A name ending in a slash becomes a folder, and its bytes are then ignored.
struct Entry {
  std::string name;
  std::string bytes;
  unsigned mode = S_IFREG | 0644;  // Unix mode kept in the entry's external attributes
};

// A zip made in memory with libzip, entries as given (names unchecked).
std::string make_zip(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's hold on this source. The extra reference keeps the buffer
  // alive so that it can be read back below, and zip_source_free drops it.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  EXPECT_NE(za, nullptr);
  for (const auto& e : entries) {
    zip_int64_t i = -1;
    if (e.name.ends_with('/')) {
      i = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 leaves the bytes in the caller's hands. libzip reads them at zip_close, so the
      // entries must stay alive until then.
      zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
      i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_GE(i, 0) << e.name << ": " << zip_strerror(za);
    // Unix mode sits in the upper 16 bits: S_IFREG | 0755 is 0x81ED and is stored as 0x81ED0000.
    // This is how a case marks an entry as a link, pipe or device.
    zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(e.mode) << 16);
  }
  // The archive is written into the buffer here, so its size is known only after this call.
  EXPECT_EQ(zip_close(za), 0);
  zip_stat_t st;
  zip_source_stat(out, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(out);
  zip_source_read(out, bytes.data(), st.size);
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

// The entry a package cannot do without: a file named tovix with its execute bit set.
const Entry kProgram{"tovix", "#!/bin/sh\necho 1.0.10\n", S_IFREG | 0755};

// Lists paths relative to dir. A missing folder sets ec and gives an empty list, which the refusal
// tests count on. Links are listed but not entered, so "current" shows up without the files behind
// it.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().lexically_relative(dir).string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::ranges::sort(names);
  return names;
}

// The share folder has no entry of its own and must be made for its file, and the leading "./"
// must vanish from the path.
TEST(Unpack, LaysOutAGoodPackage) {
  testing::TempDir dir("tovix-unpack");
  auto apps = dir.path / "app";
  auto zip = make_zip({kProgram, {"lib/", ""}, {"lib/libx.so", "ELF", S_IFREG | 0644}, {"./share/a.txt", "文字"}});
  auto made = unpack_package(zip, apps, "1.0.10");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, apps / "1.0.10");
  EXPECT_EQ(listing(apps), (std::vector<std::string>{"1.0.10", "1.0.10/lib", "1.0.10/lib/libx.so", "1.0.10/share",
                                                     "1.0.10/share/a.txt", "1.0.10/tovix"}));
  EXPECT_EQ(dir.read("app/1.0.10/share/a.txt"), "文字");
  // The mode stored in the archive has to reach the disk: 0755 keeps the execute bit and 0644 does
  // not gain one.
  EXPECT_TRUE((fs::status(apps / "1.0.10/tovix").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_TRUE((fs::status(apps / "1.0.10/lib/libx.so").permissions() & fs::perms::owner_exec) == fs::perms::none);

  // The same version again (an earlier try) is replaced whole.
  auto again = unpack_package(make_zip({kProgram}), apps, "1.0.10");
  ASSERT_TRUE(again) << again.error().message;
  // lib and share from the first package are gone, so the new one was not merged into the old
  // folder.
  EXPECT_EQ(listing(apps), (std::vector<std::string>{"1.0.10", "1.0.10/tovix"}));
}

// Apart from the two cases about the program itself, each package holds a good tovix, so the odd
// entry or version name is what gets it refused. A refusal must also leave the folder empty,
// without half-unpacked files.
TEST(Unpack, RefusesEntriesThatCouldLandElsewhere) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string version = "1.0.10";
  };
  const Case cases[] = {
      {"a name climbing out", {kProgram, {"../x", "evil"}}},
      {"a name climbing out further in", {kProgram, {"lib/../../x", "evil"}}},
      {"an absolute name", {kProgram, {"/tmp/x", "evil"}}},
      {"a link", {kProgram, {"lib", "../../..", S_IFLNK | 0777}}},
      {"a link with a harmless target", {kProgram, {"l", "tovix", S_IFLNK | 0777}}},
      {"a named pipe", {kProgram, {"fifo", "", S_IFIFO | 0644}}},
      {"a device", {kProgram, {"dev", "", S_IFCHR | 0644}}},
      {"a name twice", {kProgram, {"./tovix", "again", S_IFREG | 0755}}},
      {"no program", {{"readme", "x"}}},
      {"a program that cannot run", {{"tovix", "x", S_IFREG | 0644}}},
      {"a version that is no folder name", {kProgram}, "../1.0.10"},
      {"the current link's name", {kProgram}, "current"},
      // The names the installer gives its own folders: "1.0.10.tmp" while unpacking 1.0.10.
      {"the unpacking folder's name", {kProgram}, "1.0.10.tmp"},
      {"the moved-aside folder's name", {kProgram}, "1.0.10.old"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("tovix-unpack");
    auto apps = dir.path / "app";
    auto made = unpack_package(make_zip(c.entries), apps, c.version);
    EXPECT_FALSE(made) << c.what;
    EXPECT_TRUE(listing(apps).empty()) << c.what << ": left " << listing(apps).size() << " files";
    // From a folder inside app, "../x" would land in app itself, which the listing covers; this
    // looks one level higher.
    EXPECT_FALSE(dir.exists("x")) << c.what;
  }
  testing::TempDir dir("tovix-unpack");
  // Starts with the mark of a zip entry but has no archive behind it, so opening it has to fail
  // before anything is created.
  EXPECT_FALSE(unpack_package("PK\x03\x04 not really a zip", dir.path / "app", "1.0.10"));
  EXPECT_TRUE(listing(dir.path / "app").empty());
}

// Both keys sign the same package, so b's signature is valid in itself and fails just because the
// key given is a's.
class Install : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    keys_ = std::make_unique<MinisignTool>("tovix-install");
    keys_->dir.write("pkg.zip", make_zip({kProgram}));
    for (std::string n : {"a", "b"}) {
      keys_->run("-G -W -p " + keys_->path(n + ".pub") + " -s " + keys_->path(n + ".sec"));
      keys_->run("-S -s " + keys_->path(n + ".sec") + " -m " + keys_->path("pkg.zip") + " -x " +
                 keys_->path(n + ".minisig"));
    }
  }
  static void TearDownTestSuite() { keys_.reset(); }
  static std::string read(const std::string& name) { return keys_->dir.read(name); }
  static std::string key() { return base64::encode(read("a.pub")); }

  static inline std::unique_ptr<MinisignTool> keys_;
  testing::TempDir dir{"tovix-install"};
  // Built from dir, which therefore has to be declared before it.
  fs::path apps = dir.path / "app";
};

// Each case changes one of package, signature and key. The empty folder afterwards shows that
// verification comes before unpacking.
TEST_F(Install, NothingUnverifiedIsUnpacked) {
  std::string flipped = read("pkg.zip");
  flipped[flipped.size() / 2] ^= 1;
  struct Case {
    const char* what;
    std::string package, signature, key;
  };
  const Case cases[] = {
      {"another key's signature", read("pkg.zip"), base64::encode(read("b.minisig")), key()},
      {"a flipped byte", flipped, base64::encode(read("a.minisig")), key()},
      {"no key built in", read("pkg.zip"), base64::encode(read("a.minisig")), ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(install_package(c.package, c.signature, c.key, apps, "1.0.10")) << c.what;
    EXPECT_TRUE(listing(apps).empty()) << c.what;
  }
}

TEST_F(Install, SwitchesCurrentAndKeepsTwoVersions) {
  // One package and signature serve all three versions, so install_package does not hold the
  // folder name against the signed comment.
  for (const char* v : {"1.0.8", "1.0.9", "1.0.10"}) {
    auto done = install_package(read("pkg.zip"), base64::encode(read("a.minisig")), key(), apps, v);
    ASSERT_TRUE(done) << v << ": " << done.error().message;
    // The link holds the bare version name, relative to app, and reading the program through it
    // shows that it resolves.
    EXPECT_EQ(fs::read_symlink(apps / "current"), fs::path(v));
    EXPECT_EQ(dir.read("app/current/tovix"), kProgram.bytes);
  }
  // Stands for an unpacking that was cut short; the clean-up has to take it away along with 1.0.8.
  dir.write("app/1.0.11.tmp/half", "left over");
  remove_old_versions(apps, "1.0.10", "1.0.9");
  EXPECT_EQ(listing(apps), (std::vector<std::string>{"1.0.10", "1.0.10/tovix", "1.0.9", "1.0.9/tovix", "current"}));
}

// install_update's order of steps, with recording stand-ins.
struct Recorder {
  std::vector<std::string> steps;
  Status prepare_result;
  // The lambdas hold a pointer to this Recorder, so it must outlive the setup it returns.
  InstallSetup setup(std::shared_ptr<Updates> updates) {
    return {updates,
            [this](const DownloadedRelease& r, bool quiet, bool idle) {
              steps.push_back(fmt::format("prepare {} quiet={} idle={}", r.release.version, quiet, idle));
              return prepare_result;
            },
            [this] { steps.push_back("begin_quit"); },
            [this]() -> Status {
              steps.push_back("start");
              return {};
            }};
  }
};

// Makes a state with a release waiting. It carries no bytes, because the tests that use it replace
// the install steps.
std::shared_ptr<Updates> with_pending(std::string version, std::string build, bool silent) {
  auto u = std::make_shared<Updates>();
  u->with_lock([&](UpdateState& s) {
    DownloadedRelease r;
    r.release.version = std::move(version);
    r.build = std::move(build);
    r.silent = silent;
    s.pending = std::move(r);
  });
  return u;
}

bool has_pending(const Updates& u) {
  return u.read([](const UpdateState& s) { return s.pending.has_value(); });
}

// Three outcomes: nothing pending gives false with no steps, a good release gives true after
// prepare, begin_quit and start in that order, and a failing prepare gives its error. The release
// is gone from the state in both of the last two.
TEST(InstallUpdate, TakesThePendingReleaseOutWhateverFollows) {
  {
    Recorder r;
    auto updates = std::make_shared<Updates>();
    auto took = install_update(r.setup(updates), true, false);
    ASSERT_TRUE(took);
    EXPECT_FALSE(*took);
    EXPECT_TRUE(r.steps.empty());
  }
  {
    Recorder r;
    auto updates = with_pending("1.0.10", "2026112402", false);
    auto took = install_update(r.setup(updates), false, false);
    ASSERT_TRUE(took);
    EXPECT_TRUE(*took);
    EXPECT_EQ(r.steps, (std::vector<std::string>{"prepare 1.0.10 quiet=false idle=false", "begin_quit", "start"}));
    EXPECT_FALSE(has_pending(*updates));
  }
  {
    Recorder r;
    // The failure comes from prepare, the first step, so neither of the later ones may run.
    r.prepare_result = fail("signature", "签名不对");
    auto updates = with_pending("1.0.10", "2026112402", false);
    auto took = install_update(r.setup(updates), true, true);
    ASSERT_FALSE(took);
    EXPECT_EQ(took.error().message, "签名不对");
    EXPECT_EQ(r.steps, (std::vector<std::string>{"prepare 1.0.10 quiet=true idle=true"}));  // no quit begun
    EXPECT_FALSE(has_pending(*updates));
  }
}

// An install needs a silent release, no quit guard, and either two minutes without input or
// nothing on screen. So 119,999 ms with the main window shown is too early, 120,000 ms is enough,
// and with nothing shown even 0 ms will do.
TEST(IdleInstall, GoesInOnlyWhenTheUserIsAwayOrNothingShows) {
  struct Case {
    const char* what;
    bool silent;
    Visibility windows;
    std::optional<std::string> guard;
    std::uint32_t idle;
    bool installs;
  };
  // Read the pairs as something shows, then main window hidden: with the pet alone, both are true.
  const Visibility pet_only{true, true}, main_shown{true, false}, none_shown{false, true};
  const Case cases[] = {
      {"not silent, away for long", false, none_shown, {}, 0xFFFFFFFF, false},
      {"only the pet shows and the user is active", true, pet_only, {}, 5'000, false},
      {"one second short of two minutes", true, main_shown, {}, 119'999, false},
      {"two minutes away", true, pet_only, {}, 120'000, true},
      {"nothing shows while the user types", true, none_shown, {}, 0, true},
      {"no input since our own", true, main_shown, {}, 0xFFFFFFFF, true},
      {"a quit guard", true, none_shown, "草稿没发", 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    auto updates = with_pending("1.0.10", "2026112402", c.silent);
    std::vector<std::string> steps;
    IdleSetup s;
    s.updates = updates;
    s.windows = [&] { return c.windows; };
    s.quit_guard = [&] { return c.guard; };
    s.idle_millis = [&] { return c.idle; };
    s.record_attempt = [&](const std::string& build, bool hidden) {
      steps.push_back(fmt::format("tried {} hidden={}", build, hidden));
    };
    s.clear_relaunch_hidden = [&] { steps.push_back("clear"); };
    s.install = [&]() -> Result<bool> {
      steps.push_back("install");
      return true;
    };
    s.announce = [&] { steps.push_back("announce"); };
    install_when_idle(s);
    std::vector<std::string> want;
    // The attempt is noted before the install, together with whether the main window was hidden.
    // After a success neither clear nor announce may follow, and a case that does not install must
    // leave no steps at all.
    if (c.installs) want = {fmt::format("tried 2026112402 hidden={}", c.windows.main_hidden), "install"};
    EXPECT_EQ(steps, want) << c.what;
  }
}

TEST(IdleInstall, AFailedInstallIsToldAndNotHiddenAtTheNextStart) {
  auto updates = with_pending("1.0.10", "2026112402", true);
  std::vector<std::string> steps;
  IdleSetup s;
  s.updates = updates;
  // Nothing shows, so the install goes ahead although the idle time is 0.
  s.windows = [] { return Visibility{false, true}; };
  s.quit_guard = [] { return std::optional<std::string>{}; };
  s.idle_millis = [] { return 0u; };
  s.record_attempt = [&](const std::string&, bool) { steps.push_back("tried"); };
  s.clear_relaunch_hidden = [&] { steps.push_back("clear"); };
  s.install = [&]() -> Result<bool> {
    steps.push_back("install");
    return fail("signature", "签名不对");
  };
  s.announce = [&] { steps.push_back("announce"); };
  ::testing::internal::CaptureStderr();
  install_when_idle(s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "悄悄装更新没成：签名不对\n");
  // The failure comes after the attempt was recorded, so the hidden relaunch has to be cleared
  // again, and the announcement comes last.
  EXPECT_EQ(steps, (std::vector<std::string>{"tried", "install", "clear", "announce"}));
}

TEST(IdleInstall, LooksEveryThirtySecondsFromTheStart) {
  // The runtime stops before the clock goes (which wakes the sleeping loop).
  Runtime rt(1);
  ManualClock clock;
  std::atomic<int> looks{0};
  // Left empty on purpose of the count alone: run below does not call the function it is handed,
  // so none of the unset callbacks is reached.
  auto setup = std::make_shared<const IdleSetup>();
  std::function<void(std::function<void()>)> run = [&looks](std::function<void()>) { ++looks; };
  rt.spawn(idle_install_loop(setup, clock, run), "idle install");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::seconds(29));
  // The loop must still be asleep at 29 seconds, one short of its first look.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(looks, 0);
  for (int want = 1; want <= 3; ++want) {
    // The first step completes the thirty seconds begun above; the later ones are a full interval
    // each.
    clock.advance(want == 1 ? std::chrono::seconds(1) : kIdleLook);
    // Once the loop sleeps again, its look has been counted, so the comparison below does not race
    // with it.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(looks, want);
  }
  // The clock was declared after rt and is destroyed before it, so the loop has to be stopped by
  // hand here.
  rt.shutdown();
}

}  // namespace
}  // namespace tovix::update
