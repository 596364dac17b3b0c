// session.bin through the simulated protection: the round trip, damaged and
// foreign files, and a key store that does not answer.
#include <gtest/gtest.h>

#include <functional>

#include "cloud/session.hpp"
#include "platform/protect.hpp"
#include "platform/protect_sim.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace url = tovix::url;

// The simulated protection is switched through free functions, so its key and availability outlast
// a single test. Resetting on both sides keeps a test from inheriting a changed key and from
// handing one on, even when it stops at a failed `ASSERT`.
class SessionFile : public SessionFolder {
 protected:
  void SetUp() override { tovix::platform::sim::reset_protection(); }
  void TearDown() override { tovix::platform::sim::reset_protection(); }
};

TEST_F(SessionFile, SurvivesARestartSealed) {
  {
    // The inner block ends this session, so the second `load()` can only draw on the file.
    auto s = load();
    EXPECT_EQ(s->store->current_session_token(), std::nullopt);
    EXPECT_FALSE(s->store->session_unreadable()) << "no file is a plain signed-out start";
    // The first cookie carries an attribute. The map compared below holds just `tok-123` for it,
    // so "; HttpOnly" must be cut off and not stored as part of the value or as a cookie.
    s->store->store_response_cookies({"tovix_session=tok-123; HttpOnly", "b=2"}, server());
  }
  auto bytes = dir.read("session.bin");
  EXPECT_EQ(bytes.find("tok-123"), std::string::npos);
  EXPECT_EQ(bytes.find("tovix_session"), std::string::npos);

  auto again = load();
  EXPECT_EQ(again->store->current_session_token(), "tok-123");
  // Loading has to fill the watched token too, not only the cookie map, or those who watch it
  // would start signed out.
  EXPECT_EQ(again->store->token_watch().get().value, "tok-123");
  EXPECT_EQ(again->store->cookies(), (cloud::CookieMap{{"b", "2"}, {"tovix_session", "tok-123"}}));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST_F(SessionFile, AnUnusableFileStartsSignedOutAndIsLeftAsItIs) {
  // Sealed under the default key, which the later loads use as well, so the truncated and changed
  // copies fail because of their bytes and not because of the key.
  auto good = *tovix::platform::protect_data("tovix_session=abc\n");
  auto flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  // The key is changed for one call and then set back. `foreign` is thus intact in itself, but
  // cannot be opened when the loop runs.
  tovix::platform::sim::set_protection_key(1);
  auto foreign = *tovix::platform::protect_data("tovix_session=abc\n");
  tovix::platform::sim::reset_protection();

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, 30)},
      {"one byte changed", flipped},
      {"sealed under another key", foreign},
      {"plain text", "tovix_session=abc\n"},
      {"far too large", std::string(5 * 1024 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    dir.write("session.bin", c.bytes);
    auto s = load();
    EXPECT_EQ(s->store->current_session_token(), std::nullopt) << c.what;
    EXPECT_TRUE(s->store->cookies().empty()) << c.what;
    EXPECT_EQ(dir.read("session.bin"), c.bytes) << c.what << ": the file stays until the next save";
    // The counterpart of the missing file in the test above: both start signed out, but this flag
    // is set only when a file is there and cannot be used.
    EXPECT_TRUE(s->store->session_unreadable()) << c.what;
  }
}

// A session.bin that cannot be opened is told apart from a signed-out start
// until a sign-in or a sign-out replaces it.
TEST_F(SessionFile, AnUnreadableSessionIsToldApartUntilTheNextSave) {
  // `act` is the step that should end the unreadable state. Both a sign-in and a sign-out count,
  // as each replaces what the file stood for.
  struct Case {
    const char* what;
    std::function<void(cloud::SessionStore&)> act;
  } cases[] = {
      {"sign-in", [this](cloud::SessionStore& s) { s.store_response_cookies({"tovix_session=new"}, server()); }},
      {"sign-out", [](cloud::SessionStore& s) { s.clear_session(); }},
  };
  for (const auto& c : cases) {
    {
      // Writes a file under the default key. In the second round the file left by the first was
      // sealed under key 1, so this load cannot open it, and the save replaces it.
      auto s = load();
      s->store->store_response_cookies({"tovix_session=old"}, server());
    }
    tovix::platform::sim::set_protection_key(1);  // the key it was sealed under is gone
    auto s = load();
    EXPECT_TRUE(s->store->session_unreadable()) << c.what;
    EXPECT_EQ(s->store->current_session_token(), std::nullopt) << c.what;
    // Runs while key 1 is still set, so the flag has to clear without the old file ever being
    // opened.
    c.act(*s->store);
    EXPECT_FALSE(s->store->session_unreadable()) << c.what;
    tovix::platform::sim::reset_protection();
  }
}

TEST_F(SessionFile, WithoutAKeyStoreTheSessionLivesInMemoryOnly) {
  {
    auto s = load();
    s->store->store_response_cookies({"tovix_session=old"}, server());
  }
  // Taken while the key store still works, to show below that loading alone does not alter or
  // remove the file.
  auto sealed = dir.read("session.bin");

  tovix::platform::sim::set_protection_available(false);
  auto s = load();
  EXPECT_EQ(s->store->current_session_token(), std::nullopt) << "the file cannot be opened";
  EXPECT_EQ(dir.read("session.bin"), sealed);

  // The new session cannot be sealed, so the save has to remove the old file instead of leaving
  // it.
  s->store->store_response_cookies({"tovix_session=new"}, server());
  EXPECT_EQ(s->store->current_session_token(), "new");
  EXPECT_EQ(s->store->token_watch().get().value, "new");
  EXPECT_FALSE(dir.exists("session.bin")) << "the stale file must not bring the old session back";

  // With the key store back, the old file could be opened again if it were still there. Signed out
  // is the right result: the old session was replaced, and the new one lived only in the session
  // object above.
  tovix::platform::sim::set_protection_available(true);
  EXPECT_EQ(load()->store->current_session_token(), std::nullopt);
}

}  // namespace
