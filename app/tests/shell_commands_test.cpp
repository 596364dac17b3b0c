// The shell's own command bodies through the dispatcher on a started shell.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/bridge/shell.hpp"
#include "app/state/states.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;

// Each test begins on a shell whose set-up has succeeded; a failed assertion in SetUp keeps the
// test body from running. Calls name the window they come from, because some commands answer
// differently depending on it.
struct ShellCommands : testing::ShellFixture {
  void SetUp() override { ASSERT_TRUE(start()); }
  Result<bj::value> call(const std::string& window, const std::string& cmd, bj::object args = {}) {
    return app.invoke(window, cmd, std::move(args));
  }
  // A call that succeeded unexpectedly is rendered as "(resolved …)", which equals none of the
  // expected messages. A single comparison therefore checks both that the call failed and how.
  std::string error_of(const Result<bj::value>& r) {
    return r ? "(resolved " + json::write(*r) + ")" : r.error().message;
  }
};

TEST_F(ShellCommands, AppInfoTellsTheTruthAboutThisBuild) {
  auto r = call("tray", "app_info");
  ASSERT_TRUE(r) << error_of(r);
  // The written JSON of a string includes its quotation marks, hence the escaped quotes around the
  // version.
  EXPECT_EQ(json::write(r->at("version")), fmt::format("\"{}\"", kVersion));
  EXPECT_EQ(r->at("client"), bj::value(fmt::format("linux/{}+{}", kVersion, kBuildId)));
  EXPECT_EQ(r->at("server"), bj::value(kDefaultServer));
  EXPECT_EQ(r->at("device"), bj::value(device_display_name()));
  // A missing name, an empty one and one that is not valid UTF-8 (the byte 0xff never occurs in
  // UTF-8) all fall back to the generic name.
  EXPECT_EQ(device_display_name_from(std::nullopt), "Linux 电脑");
  EXPECT_EQ(device_display_name_from(""), "Linux 电脑");
  EXPECT_EQ(device_display_name_from("box\xff"), "Linux 电脑");
  EXPECT_EQ(device_display_name_from("workbench"), "workbench");
}

TEST_F(ShellCommands, ServerAddressIsCheckedStoredAndSignsOut) {
  // A session cookie is planted first, so that the sign-out caused by the address change has
  // something to remove.
  state()->session->store->update_cookies([](cloud::CookieMap& c) { c["tovix_session"] = "tok"; });
  // The surrounding spaces and the final slash are dropped and the host is put in lower case. The
  // reply, the next server_get and the settings file must all give this one cleaned form.
  auto set = call("main", "server_set", {{"url", " https://Cloud.Example:8443/ "}});
  ASSERT_TRUE(set) << error_of(set);
  EXPECT_EQ(*set, "https://cloud.example:8443");
  EXPECT_EQ(call("main", "server_get"), bj::value("https://cloud.example:8443"));
  EXPECT_EQ(read_settings_file(dir.path).server, "https://cloud.example:8443");
  EXPECT_FALSE(state()->session->store->current_session_token());

  // Text that is no address and an address without https get different messages, and neither
  // replaces the stored server.
  EXPECT_EQ(error_of(call("main", "server_set", {{"url", "not an address"}})), "地址不对");
  EXPECT_EQ(error_of(call("main", "server_set", {{"url", "http://cloud.example"}})), "地址要以 https:// 开头");
  EXPECT_EQ(call("main", "server_get"), bj::value("https://cloud.example:8443")) << "a refused address changes nothing";
}

TEST_F(ShellCommands, SessionClearSignsOutLocally) {
  auto store = state()->session->store;
  store->update_cookies([](cloud::CookieMap& c) { c["tovix_session"] = "tok"; });
  // Proves that updating the cookies wrote the file; otherwise the check for its absence at the
  // end would pass without the command doing anything.
  ASSERT_TRUE(dir.exists("session.bin"));
  EXPECT_EQ(call("main", "session_clear"), bj::value(nullptr));
  EXPECT_FALSE(store->current_session_token());
  EXPECT_FALSE(dir.exists("session.bin"));
}

TEST_F(ShellCommands, OpenExternalOpensOnlyWebAndMailAddresses) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.com/a?b=1#c", true},
      {"http://example.com/", true},
      {"mailto:someone@example.com?subject=hi there", true},
      {"HTTPS://example.com/", false},
      {"Mailto:someone@example.com", false},
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"rm -rf ~", false},
      {"$(xdg-open /etc/passwd)", false},
      {" https://example.com/", false},
      {"https://example.com/\nmore", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // One shell serves all cases, so the record is emptied to hold just what this address caused.
    app.opened.clear();
    auto r = call("pet", "open_external", {{"url", c.url}});
    if (c.opened) {
      EXPECT_EQ(r, bj::value(nullptr)) << c.url << ": " << error_of(r);
      EXPECT_EQ(app.opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(error_of(r), "只能打开网址") << c.url;
      EXPECT_TRUE(app.opened.empty()) << c.url;
    }
  }
  app.open_fails = true;
  // An allowed address that the system cannot open is told apart from a refused one by its
  // message.
  EXPECT_EQ(error_of(call("main", "open_external", {{"url", "https://example.com/"}})), "打不开");
}

// Only a hidden start with a signed-in user keeps the main window out of sight; a signed-out user
// needs it to sign in, so it is shown even then. The same call from the flyout neither shows the
// main window, marks it ready nor applies the pet's settings.
TEST_F(ShellCommands, WindowReadyShowsTheMainWindowUnlessAHiddenStartIsSignedIn) {
  struct Case {
    const char* window;
    bool hidden_start, signed_in, shown, ready;
  } cases[] = {
      {"main", true, true, false, true},
      {"main", true, false, true, true},
      {"main", false, true, true, true},
      {"tray", false, false, false, false},
  };
  for (const auto& c : cases) {
    auto main = app.window("main");
    (void)main->hide();
    // The ready mark outlives a case, so it is cleared along with the window's visibility before
    // the next call.
    app.states().get_or_make<pet::Pet>()->with_lock([](pet::PetState& p) { p.main_ready = false; });
    shell_flags(app).start_hidden = c.hidden_start;
    // The log keeps growing over the cases, so the calls are counted as a difference from this
    // number.
    std::size_t prefs_before = std::ranges::count(logged(), std::string("apply pet prefs"));
    EXPECT_EQ(call(c.window, "window_ready", {{"signedIn", c.signed_in}}), bj::value(nullptr));
    EXPECT_EQ(main->visible, c.shown) << c.window << c.hidden_start << c.signed_in;
    EXPECT_EQ(app.states().get_or_make<pet::Pet>()->read([](const pet::PetState& p) { return p.main_ready; }), c.ready);
    EXPECT_EQ(std::size_t(std::ranges::count(logged(), std::string("apply pet prefs"))) - prefs_before,
              c.ready ? 1u : 0u);
  }
}

TEST_F(ShellCommands, ShowMainWindowHidesTheFlyout) {
  // The flyout is made visible first, so that finding it hidden afterwards is the command's doing.
  ASSERT_TRUE(app.window("tray")->show());
  EXPECT_EQ(call("tray", "show_main_window"), bj::value(nullptr));
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_TRUE(app.window("main")->focused);
  EXPECT_FALSE(app.window("tray")->visible);
}

TEST_F(ShellCommands, PetPrefsAndShowingAsThePagesReadThem) {
  auto store = state()->settings;
  store->change([](Settings& s) {
    s.pet = false;
    s.pet_top = true;
    s.pet_paused = true;
    s.pet_size = 84;
  });
  auto r = call("pet", "pet_prefs");
  ASSERT_TRUE(r) << error_of(r);
  // The store holds the raw 84 and the size is corrected on reading: 84 is 10.5 steps of 8, which
  // rounds up to 88.
  EXPECT_EQ(json::write(*r), R"({"on":false,"top":true,"size":88.0,"paused":true})");
  store->change([](Settings& s) { s.pet_size = NAN; });
  EXPECT_EQ(call("pet", "pet_prefs")->at("size"), bj::value(128.0));

  auto pet = app.states().get_or_make<pet::Pet>();
  // The pet counts as showing only when it has been placed and is not hidden. A pet that was never
  // placed is not showing even though nothing hid it.
  for (auto [placed, hidden, showing] : {std::tuple{false, false, false}, {true, false, true}, {true, true, false}}) {
    pet->with_lock([&](pet::PetState& p) {
      p.placed = placed;
      p.hidden = hidden;
    });
    EXPECT_EQ(call("main", "pet_showing"), bj::value(showing)) << placed << hidden;
  }
}

TEST_F(ShellCommands, TextScaleIsTheDesktopsOrOne) {
  EXPECT_EQ(call("main", "text_scale"), bj::value(1.0)) << "no setting: 1.0, never an error";
  // Changed while the shell is running: the command has to ask for the scale at each call and not
  // keep the first answer.
  app.text_scale = 1.25;
  EXPECT_EQ(call("main", "text_scale"), bj::value(1.25));
}

// The path is looked up on disk, not tidied as text: "sub/../report.pdf" would shorten to an
// existing file, but fails because "sub" is not there. Folders and the empty path get the same
// answer as missing files. The flyout is refused even for a file that exists.
TEST_F(ShellCommands, FileRevealShowsExistingFilesForTheMainWindowOnly) {
  dir.write("report.pdf", "%PDF");
  std::filesystem::create_directory(dir.path / "folder");
  std::string file = (dir.path / "report.pdf").string();
  struct Case {
    const char* window;
    std::string path;
    const char* error;  // nullptr: shown
  } cases[] = {
      {"main", file, nullptr},
      {"main", (dir.path / "sub" / ".." / "report.pdf").string(), "文件不在了"},  // "sub" does not exist
      {"main", (dir.path / "folder").string(), "文件不在了"},
      {"main", (dir.path / "missing.pdf").string(), "文件不在了"},
      {"main", "", "文件不在了"},
      {"tray", file, "只有 Tovix 主界面能取文件"},
  };
  for (const auto& c : cases) {
    app.revealed.clear();
    auto r = call(c.window, "file_reveal", {{"path", c.path}});
    if (!c.error) {
      EXPECT_EQ(r, bj::value(nullptr)) << c.path << ": " << error_of(r);
      EXPECT_EQ(app.revealed, std::vector<std::string>{file});
    } else {
      EXPECT_EQ(error_of(r), c.error) << c.window << " " << c.path;
      EXPECT_TRUE(app.revealed.empty());
    }
  }
  app.reveal_fails = true;
  // Here the platform's own message reaches the page, whereas open_external replaces it with a
  // fixed one.
  EXPECT_EQ(error_of(call("main", "file_reveal", {{"path", file}})), "no file manager");
}

TEST_F(ShellCommands, TalkHoldSetStoresTheSwitchAndStartsTheHook) {
  EXPECT_EQ(call("main", "talk_hold_set", {{"on", false}}), bj::value(nullptr));
  EXPECT_FALSE(shell_flags(app).talk_enabled);
  // Switching off resets the hold as its last call, so a key held at that moment does not stay in
  // effect.
  EXPECT_EQ(logged().back(), "reset talk hold");
  EXPECT_EQ(call("main", "talk_hold_set", {{"on", true}}), bj::value(nullptr));
  EXPECT_TRUE(shell_flags(app).talk_enabled);
  bool hooked = false;
  // The hook is noted from another thread at a time of its own choosing, so the log is polled for
  // up to 500 × 10 ms, five seconds in all.
  for (int i = 0; i < 500 && !hooked; ++i) {
    hooked = std::ranges::count(logged(), std::string("talk hook")) == 1;
    if (!hooked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(hooked) << "the hook runs on a thread of its own";
  // One reset for each of the two switches, off and on.
  EXPECT_EQ(std::ranges::count(logged(), std::string("reset talk hold")), 2);
}

}  // namespace
}  // namespace tovix::app
