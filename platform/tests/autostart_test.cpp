// Start at log-in: the XDG autostart entry written, read back and removed
// through the pages' autostart commands, and the Exec quoting of odd paths.
#include "platform/autostart.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "platform/sim.hpp"

namespace tovix::platform {
namespace {

namespace bj = boost::json;

// The expected texts show two layers of escaping. Inside the quotes a backslash goes before a
// dollar sign, backquote, double quote or backslash, and each backslash is then doubled for the
// desktop file's string value, so one backslash ends up as four. A percent sign is doubled because
// a single one starts a field code, and an empty argument needs the quotes to be seen at all.
TEST(Autostart, ExecArgumentsAreQuotedOnlyWhenTheyNeedIt) {
  struct Case {
    std::string arg, exec;
  } cases[] = {
      {"/usr/bin/tovix", "/usr/bin/tovix"},
      {"--autostart", "--autostart"},
      {"/home/a b/tovix", R"("/home/a b/tovix")"},
      {"/opt/$x/`y`", R"("/opt/\\$x/\\`y\\`")"},
      {R"(/a"b\c)", R"("/a\\"b\\\\c")"},
      {"/x/100%/t", R"("/x/100%%/t")"},
      {"/家/tovix", R"("/家/tovix")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.arg), c.exec) << c.arg;
}

// Both switches count only inside the [Desktop Entry] group. Blanks around the equals sign and a
// carriage return at the line end must not hide the value.
TEST(Autostart, EnabledMeansPresentAndNotSwitchedOff) {
  auto dir = fs::path(::testing::TempDir()) / "autostart-enabled";
  // A file left by an earlier run would break the first check, which needs the entry to be
  // missing.
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    std::string text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=tovix\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=tovix\n[Desktop Action x]\nHidden=true\n", true},  // another group
  };
  auto entry = dir / "x.desktop";
  // Nothing is written yet: a missing entry reads as disabled.
  EXPECT_FALSE(autostart_entry_enabled(entry));
  for (const auto& c : cases) {
    ASSERT_TRUE(atomic_write(entry, c.text));
    EXPECT_EQ(autostart_entry_enabled(entry), c.enabled) << c.text;
  }
}

// A line break in the path or in an argument would begin a new line of the entry, here a Hidden
// key of its own. Both calls have to fail without leaving a file.
TEST(Autostart, RefusesLineBreaksInTheEntry) {
  auto entry = fs::path(::testing::TempDir()) / "autostart-breaks" / "x.desktop";
  EXPECT_FALSE(write_autostart_entry(entry, "Tovix", "/tmp/a\nb", {}));
  EXPECT_FALSE(write_autostart_entry(entry, "Tovix", "/tmp/a", {"--x\nHidden=true"}));
  EXPECT_FALSE(fs::exists(entry));
}

// A build in a versioned folder is registered through the sibling link named current if that link
// leads to its folder, so the entry keeps working when current moves on. With current at 1.0.9,
// that build maps to current/tovix, while 1.0.8 and a program with no such link keep their own
// paths.
TEST(Autostart, AnUpdatedBuildIsStartedThroughTheCurrentLink) {
  auto apps = fs::path(::testing::TempDir()) / "autostart-apps";
  fs::remove_all(apps);
  fs::create_directories(apps / "1.0.9");
  fs::create_directories(apps / "1.0.8");
  ASSERT_TRUE(atomic_write(apps / "1.0.9" / "tovix", "x"));
  ASSERT_TRUE(atomic_write(apps / "1.0.8" / "tovix", "x"));
  // The target is relative, so it resolves against the folder that holds the link.
  fs::create_directory_symlink("1.0.9", apps / "current");
  EXPECT_EQ(autostart_program_path(apps / "1.0.9" / "tovix"), apps / "current" / "tovix");
  EXPECT_EQ(autostart_program_path(apps / "1.0.8" / "tovix"), apps / "1.0.8" / "tovix") << "not the current one";
  EXPECT_EQ(autostart_program_path("/usr/bin/tovix"), fs::path("/usr/bin/tovix"));
}

// Points XDG_CONFIG_HOME at a folder of the test's own, so the real autostart entries of the user
// stay untouched. The plugin is not added here; each test decides about that.
struct AutostartCommands : ::testing::Test {
  void SetUp() override {
    // ctest runs each test in its own process at the same time: one folder each.
    config = fs::path(::testing::TempDir()) /
             (std::string("autostart-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The identifier becomes the entry's file name and icon, the product name its Name line.
    AppContext ctx;
    ctx.identifier = "cn.tovix.windows";
    ctx.product_name = "Tovix";
    ctx.permissions = {
        {{"main"}, {"plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable"}}};
    app.set_context(std::move(ctx));
    ASSERT_TRUE(app.build_window({.label = "main", .page = "index.html"}));
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  // A refused call fails the test and then counts as false, so callers need not tell the two
  // apart.
  bool enabled() {
    auto r = app.invoke("main", "plugin:autostart|is_enabled");
    EXPECT_TRUE(r) << r.error().message;
    return r && r->is_bool() && r->get_bool();
  }
  fs::path config;
  sim::SimApp app;
};

TEST_F(AutostartCommands, OnWritesTheEntryOffRemovesIt) {
  app.add_plugin({.name = "autostart", .args = {"--autostart"}});
  auto entry = config / "autostart" / "cn.tovix.windows.desktop";
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(app.invoke("main", "plugin:autostart|enable"));
  auto text = read_file(entry, 1 << 16);
  ASSERT_TRUE(text) << "the entry is written in the config folder";
  // The entry has to start the running program, which is the test binary here.
  auto self = fs::read_symlink("/proc/self/exe");
  // The line break at the end proves that nothing follows the plugin's argument on the Exec line.
  EXPECT_NE(text->find("Exec=" + desktop_exec_argument(self.string()) + " --autostart\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nName=Tovix\n"), std::string::npos);
  EXPECT_NE(text->find("\nIcon=cn.tovix.windows\n"), std::string::npos);
  EXPECT_TRUE(enabled());

  ASSERT_TRUE(app.invoke("main", "plugin:autostart|disable"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(app.invoke("main", "plugin:autostart|disable")) << "switching off twice is no error";

  // Written past the commands, the way a desktop's own settings would switch the entry off.
  ASSERT_TRUE(atomic_write(entry, "[Desktop Entry]\nExec=tovix\nHidden=true\n"));
  EXPECT_FALSE(enabled()) << "an entry the session hides does not start the program";
}

// The permission table does allow enable for main, so this refusal comes from the plugin not being
// added, and it must come before anything is created on disk.
TEST_F(AutostartCommands, WithoutThePluginTheCommandsAreNotAvailable) {
  auto r = app.invoke("main", "plugin:autostart|enable");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("not available"), std::string::npos) << r.error().message;
  EXPECT_FALSE(fs::exists(config / "autostart"));
}

}  // namespace
}  // namespace tovix::platform
