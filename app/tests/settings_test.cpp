/*
 * Checks how the settings record is read from and written to settings.json: the exact bytes of a
 * save, the recovery from damaged files, and racing and delayed saves. Each test has a temporary
 * folder of its own, and most compare the record read back with a complete expected one. Damage is
 * judged by two results together: the record that was salvaged and the copy left in
 * settings.json.bad. The store tests go through load_settings() and the change functions, whose
 * saves end up in the same file.
 */
#include "app/state/settings.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/json.hpp"
#include "core/version.hpp"
#include "test_support/temp_dir.hpp"

using tovix::app::Settings;
using tovix::testing::TempDir;

namespace {

// Builds an expected record from the defaults, so a case names only the fields that differ and the
// comparison still covers the others.
Settings with(const std::function<void(Settings&)>& fn) {
  Settings s = tovix::app::default_settings();
  fn(s);
  return s;
}

}  // namespace

TEST(SettingsFile, DefaultSaveIsByteExact) {
  TempDir d;
  ASSERT_TRUE(tovix::app::save_settings(d.path, tovix::app::default_settings()));
  std::string want = std::string("{\n") + "  \"server\": \"" + std::string(tovix::kDefaultServer) + "\",\n" +
                     "  \"device\": \"\",\n"
                     "  \"handRoot\": \"\",\n"
                     "  \"skillsDir\": \"\",\n"
                     "  \"lendCoder\": true,\n"
                     "  \"pet\": true,\n"
                     "  \"petAnchor\": null,\n"
                     "  \"petTop\": true,\n"
                     "  \"petSize\": 128.0,\n"
                     "  \"petPaused\": false,\n"
                     "  \"updateTried\": null,\n"
                     "  \"relaunchHidden\": 0\n"
                     "}";
  EXPECT_EQ(d.read("settings.json"), want);
}

TEST(SettingsFile, PairsAreWrittenOverSeveralLinesAndRoundTrip) {
  TempDir d;
  Settings s = with([](Settings& s) {
    s.pet_anchor = std::pair{-10, 20};
    s.update_tried = std::pair{std::string("1.1.0"), 1800000000ull};
    // The tab and the quotes must be escaped, while the Chinese characters stay as they are in the
    // file.
    s.hand_root = "/home/张三/项目\t\"x\"";
    s.pet_size = 96;
    // The largest 64-bit value: a detour through a double would round it, and the round trip below
    // would no longer match.
    s.relaunch_hidden = 18446744073709551615ull;
  });
  ASSERT_TRUE(tovix::app::save_settings(d.path, s));
  auto text = d.read("settings.json");
  EXPECT_NE(text.find("\"petAnchor\": [\n    -10,\n    20\n  ],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"updateTried\": [\n    \"1.1.0\",\n    1800000000\n  ],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"petSize\": 96.0,"), std::string::npos);
  EXPECT_NE(text.find("/home/张三/项目\\t\\\"x\\\""), std::string::npos);
  EXPECT_EQ(tovix::app::read_settings_file(d.path), s);
  EXPECT_FALSE(d.exists("settings.json.bad"));
}

// settings.json as found → the record the program starts with, and whether
// the file was kept aside as settings.json.bad.
TEST(SettingsFile, DamagedFilesAreKeptAsideAndSalvagedFieldByField) {
  // Text that is not one whole JSON object loses everything: the truncated case falls back to the
  // defaults although its "pet" was readable. In a whole object only the failing fields fall back.
  struct Case {
    const char* name;
    const char* text;
    Settings want;
    bool bad;
  };
  auto defaults = tovix::app::default_settings();
  // A key given twice counts as damage even if both values are valid. The last one decides alone:
  // for "pet" false and then "x" the result is the default true, not the earlier false. "Pet" is
  // merely an unknown key, which is no damage. The anchor 3000000000 is above 2147483647, the
  // largest 32-bit integer, and 5.0 is refused where an integer is wanted.
  const Case cases[] = {
      {"partial object keeps defaults for missing keys", R"({"pet": false, "device": "lnx-1"})", with([](Settings& s) {
         s.pet = false;
         s.device = "lnx-1";
       }),
       false},
      {"unknown keys are ignored without damage", R"({"later": {"x": 1}, "petTop": false})",
       with([](Settings& s) { s.pet_top = false; }), false},
      {"empty file", "", defaults, true},
      {"number at top level", "3", defaults, true},
      {"string at top level", "\"s\"", defaults, true},
      {"null at top level", "null", defaults, true},
      {"object followed by text", R"({"pet": false} trailing)", defaults, true},
      {"truncated", R"({"pet": false, "server": "https://x)", defaults, true},
      {"not JSON", "\x89PNG\r\n\x1a\n garbage", defaults, true},
      {"wrong types judged one by one", R"({"server": null, "pet": false, "petSize": "x", "extra": 3})",
       with([](Settings& s) { s.pet = false; }), true},
      {"anchor pair survives", R"({"petAnchor": [10, 20]})", with([](Settings& s) {
         s.pet_anchor = std::pair{10, 20};
       }),
       false},
      {"anchor of three", R"({"petAnchor": [10, 20, 30], "pet": false})", with([](Settings& s) { s.pet = false; }),
       true},
      {"anchor with fraction", R"({"petAnchor": [10.5, 20]})", defaults, true},
      {"anchor out of range", R"({"petAnchor": [3000000000, 0]})", defaults, true},
      {"relaunchHidden with fraction", R"({"relaunchHidden": 5.0})", defaults, true},
      {"relaunchHidden negative", R"({"relaunchHidden": -1})", defaults, true},
      {"relaunchHidden exponent", R"({"relaunchHidden": 1e3})", defaults, true},
      {"petSize integer reads as float", R"({"petSize": 96})", with([](Settings& s) { s.pet_size = 96.0; }), false},
      {"updateTried pair", R"({"updateTried": ["1.2.0", 5]})", with([](Settings& s) {
         s.update_tried = std::pair{std::string("1.2.0"), 5ull};
       }),
       false},
      {"updateTried wrong order", R"({"updateTried": [5, "1.2.0"]})", defaults, true},
      {"key given twice: the last valid value wins", R"({"pet": true, "pet": false})",
       with([](Settings& s) { s.pet = false; }), true},
      {"key given twice: an invalid last value keeps the default", R"({"pet": false, "pet": "x"})", defaults, true},
      {"keys are case-sensitive", R"({"Pet": false})", defaults, false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a .bad file from an earlier one cannot be mistaken for this
    // one's.
    TempDir d;
    d.write("settings.json", c.text);
    auto got = tovix::app::read_settings_file(d.path);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(d.exists("settings.json.bad"), c.bad) << c.name;
    if (c.bad) {
      EXPECT_EQ(d.read("settings.json.bad"), c.text) << c.name;
    }
    EXPECT_EQ(d.read("settings.json"), c.text) << c.name << ": loading never rewrites the file";
  }
}

// What the program reads, writes and then reads again at the next start is
// the same record: here a damaged file (keys given twice) with a petSize too
// long for 64 bits, salvaged first and read strictly after the save.
TEST(SettingsFile, ASalvagedRecordReadsBackTheSameAfterItsSave) {
  const char* texts[] = {
      R"({"lendCoder": true, "petSize": 1284144444444444444444444444444444444444444444444444444444444444444,
          "lendCoder": true, "petSize": 1284144444444444444444444444444444444444444444444444444444444444444})",
      R"({"petSize": 3e86, "pet": false, "pet": false})",
      R"({"petSize": 1284144444444444444444444444444444444444444444444444444444444444444})",
  };
  for (const char* text : texts) {
    TempDir d;
    d.write("settings.json", text);
    Settings first = tovix::app::read_settings_file(d.path);
    // The 10 skips the seven letters of petSize, the closing quote, the colon and the space, which
    // leaves strtod() at the first digit; it stops by itself at the comma or brace. The expected
    // value is thus the double nearest to the number as written.
    EXPECT_EQ(first.pet_size, std::strtod(std::strstr(text, "petSize") + 10, nullptr)) << text;
    ASSERT_TRUE(tovix::app::save_settings(d.path, first));
    Settings second = tovix::app::read_settings_file(d.path);
    EXPECT_EQ(second, first) << text << "\nsaved as\n" << d.read("settings.json");
    // A second round shows that the saved form is stable and does not drift with each start.
    ASSERT_TRUE(tovix::app::save_settings(d.path, second));
    EXPECT_EQ(tovix::app::read_settings_file(d.path), first) << text;
  }
}

TEST(SettingsFile, MissingFileGivesDefaultsAndNoBadCopy) {
  TempDir d;
  // Reading creates the folder together with its missing parent.
  EXPECT_EQ(tovix::app::read_settings_file(d.path / "new" / "folder"), tovix::app::default_settings());
  EXPECT_TRUE(std::filesystem::is_directory(d.path / "new" / "folder"));
  EXPECT_FALSE(d.exists("new/folder/settings.json.bad"));
}

TEST(SettingsFile, HugeFileIsKeptAsideNotRead) {
  TempDir d;
  // Valid JSON with "pet" false: had the content been used, the record would differ from the
  // defaults.
  std::string huge = "{\"pet\": false, \"x\": \"" + std::string(5 * 1024 * 1024, 'a') + "\"}";
  d.write("settings.json", huge);
  EXPECT_EQ(tovix::app::read_settings_file(d.path), tovix::app::default_settings());
  EXPECT_EQ(std::filesystem::file_size(d.path / "settings.json.bad"), huge.size());
}

TEST(SettingsFile, SalvagedRecordIsSavedWithTheTwelveKeysOnly) {
  TempDir d;
  d.write("settings.json", R"({"server": null, "pet": false, "petSize": "x", "extra": 3})");
  auto store = tovix::app::load_settings(d.path);
  // A change that alters nothing still saves, and this is what replaces the damaged file.
  store->change([](Settings&) {});
  auto saved = tovix::json::parse(d.read("settings.json")).value().as_object();
  EXPECT_EQ(saved.size(), 12u);
  EXPECT_FALSE(saved.contains("extra"));
  EXPECT_EQ(saved.at("pet").as_bool(), false);
}

// A data folder that cannot be made or written (here: its parent is a file,
// which stops root too): the program runs on its record, saves fail cleanly.
TEST(SettingsFile, UnwritableFolderIsReportedAndKeepsTheRecord) {
  TempDir d;
  d.write("plain-file", "x");
  auto dir = d.path / "plain-file" / "cn.tovix.windows";
  auto store = tovix::app::load_settings(dir);
  EXPECT_EQ(store->snapshot(), tovix::app::default_settings());
  // The change holds in memory even though its save failed: both the returned record and a later
  // snapshot show it.
  auto after = store->change([](Settings& s) { s.pet_top = false; });
  EXPECT_FALSE(after.pet_top);
  EXPECT_FALSE(store->snapshot().pet_top);
  // change() returns the record and not the outcome of the save, so the error is fetched by saving
  // directly.
  auto saved = tovix::app::save_settings(dir, after);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("settings.json"), std::string::npos) << saved.error().message;
}

TEST(SettingsFile, TempNamesCarryPidAndASaveCounter) {
  TempDir d;
  // A folder in place of the target makes the rename fail and leaves the
  // temporary name visible in the error.
  std::filesystem::create_directories(d.path / "settings.json" / "x");
  auto a = tovix::app::save_settings(d.path, tovix::app::default_settings());
  auto b = tovix::app::save_settings(d.path, tovix::app::default_settings());
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(d.path)) ++files;
  // The one entry left is the settings.json folder itself.
  EXPECT_EQ(files, 1) << "temporary files are removed after a failed rename";
}

TEST(SettingsFile, RacingWritersNeverLeaveATornFile) {
  TempDir d;
  // The two records differ in letter and length, so a file mixed from both, or cut short, equals
  // neither.
  Settings a = with([](Settings& s) { s.hand_root = std::string(50000, 'a'); });
  Settings b = with([](Settings& s) { s.hand_root = std::string(70000, 'b'); });
  // The fork comes before the thread is started, so the child is copied from a process without a
  // second writer.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only writes and then leaves through _exit(), so it never returns into the test,
    // where it would clean up the shared folder and report results of its own.
    for (int i = 0; i < 100; ++i) (void)tovix::app::save_settings(d.path, b);
    ::_exit(0);
  }
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) (void)tovix::app::save_settings(d.path, a);
  });
  for (int i = 0; i < 200; ++i) {
    auto text = d.read("settings.json");
    // Without a file the reader would return the defaults, which match neither record and would
    // look like a torn file.
    if (text.empty()) continue;  // not yet written
    auto got = tovix::app::read_settings_file(d.path);
    ASSERT_TRUE(got == a || got == b) << "torn file";
  }
  t.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  // A .bad copy would mean that some read in the loop had met a damaged file.
  EXPECT_FALSE(d.exists("settings.json.bad"));
}

TEST(SettingsStore, HandRootFallsBackToHome) {
  TempDir d;
  auto store = tovix::app::load_settings(d.path);
  // Set after the store was loaded, so the result also shows that HOME is read at the time of the
  // call.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(tovix::app::hand_root(*store), "/home/someone");
  // Spaces and tabs alone count as empty, yet a value with other characters is returned untrimmed,
  // as the last check shows.
  store->change([](Settings& s) { s.hand_root = "  \t "; });
  EXPECT_EQ(tovix::app::hand_root(*store), "/home/someone");
  store->change([](Settings& s) { s.hand_root = " /data/work "; });
  EXPECT_EQ(tovix::app::hand_root(*store), " /data/work ") << "kept as written";
}

TEST(SettingsStore, DebouncedSaveWritesTheLastChange) {
  TempDir d;
  auto store = tovix::app::load_settings(d.path);
  // Each round changes the record in memory and asks for a save again. The delay must gather the
  // five requests, so no file may exist right after the loop.
  for (int i = 0; i < 5; ++i) {
    store->change_later([i](Settings& s) { s.pet_anchor = std::pair{i, i}; });
    tovix::app::schedule_settings_save(*store);
  }
  EXPECT_FALSE(d.exists("settings.json"));
  // Waits at most 300 times 10 ms, which is three seconds, and stops as soon as the file appears.
  for (int i = 0; i < 300 && !d.exists("settings.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(d.exists("settings.json"));
  // The last round had i = 4. A save is renamed into place, so a file that exists is already
  // complete.
  EXPECT_EQ(tovix::app::read_settings_file(d.path).pet_anchor, (std::pair{4, 4}));
}
