// session.bin on the Linux protection, against a real Secret Service (GNOME
// Keyring in the private D-Bus session that scripts/with-keyring starts for
// each test).
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "cloud/session.hpp"
#include "platform/protect.hpp"
#include "test_support/cloud_session_fixture.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace url = tovix::url;

using KeyringSession = SessionFolder;

TEST_F(KeyringSession, TheSessionSurvivesARestartSealedUnderTheStoredKey) {
  // Stops the test at once with a hint, as every check below needs a key store.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
  // The session object is a temporary that is gone after this statement, so what follows can only
  // come from the file and the keyring.
  load()->store->store_response_cookies({"tovix_session=sealed-token-42", "a=1"}, server());
  auto bytes = dir.read("session.bin");
  ASSERT_FALSE(bytes.empty());
  // Neither the value nor the cookie's name may be readable in the file.
  EXPECT_EQ(bytes.find("sealed-token-42"), std::string::npos);
  EXPECT_EQ(bytes.find("tovix_session"), std::string::npos);

  auto again = load();
  EXPECT_EQ(again->store->current_session_token(), "sealed-token-42");
  EXPECT_EQ(again->store->cookies().at("a"), "1");
  // The key is reused, not replaced, by later saves.
  again->store->store_response_cookies({"b=2"}, server());
  // Three cookies: `tovix_session`, `a` and `b`. The save of `b` has to keep the two loaded ones,
  // and a fresh load has to open the result with the key in the keyring.
  EXPECT_EQ(load()->store->cookies().size(), 3u);
}

TEST_F(KeyringSession, DamagedOrForeignFilesStartSignedOutAndStay) {
  load()->store->store_response_cookies({"tovix_session=t"}, server());
  auto good = dir.read("session.bin");
  auto flipped = good;
  // Changes one bit of the last byte; authenticated encryption must reject the whole file for it.
  flipped.back() ^= 0x40;

  // A file sealed the same way under a key this user does not have.
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[crypto_secretbox_KEYBYTES];
  crypto_secretbox_keygen(key);
  std::string plain = "tovix_session=t\n";
  // Laid out as nonce, then authentication tag and ciphertext: 24 + 16 + 16 = 56 bytes for this
  // 16-byte text. The layout has to be right, so that the wrong key is the one reason why opening
  // fails.
  std::string foreign(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(foreign.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), out, key);

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"shorter than a nonce", good.substr(0, 10)},
      {"one bit changed", flipped},
      {"sealed under another key", foreign},
  };
  // Loading must neither sign in nor touch the file, whatever it holds, so the bytes are read back
  // and compared after each load.
  for (const auto& c : cases) {
    dir.write("session.bin", c.bytes);
    auto s = load();
    EXPECT_EQ(s->store->current_session_token(), std::nullopt) << c.what;
    EXPECT_EQ(dir.read("session.bin"), c.bytes) << c.what;
  }
  // Opening the good file last shows that none of the failed loads replaced the key in the
  // keyring.
  dir.write("session.bin", good);
  EXPECT_EQ(load()->store->current_session_token(), "t") << "the real file still opens";
}

TEST(NoSecretService, TheSessionIsKeptInMemoryOnlyWithAClearError) {
  // A bus that does not exist: what a session without a keyring looks like.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovix-test-bus", 1);
  // Asks the protection directly first, to check the code and the text of the error that a session
  // would meet when it saves.
  auto sealed = tovix::platform::protect_data("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().code, tovix::platform::kNoKeyring);
  EXPECT_NE(sealed.error().message.find("Secret Service"), std::string::npos) << sealed.error().message;

  TempDir dir;
  // Loading still has to succeed without a key store; dereferencing the result relies on that.
  auto s = *cloud::load_session(settings_in(dir.path, SessionFolder::kServer), tovix::platform::data_protection());
  s->store->store_response_cookies({"tovix_session=mem"}, *url::parse(std::string(SessionFolder::kServer) + "/"));
  EXPECT_EQ(s->store->current_session_token(), "mem");
  // The cookie is usable in memory, yet nothing may be written, not even unsealed.
  EXPECT_FALSE(dir.exists("session.bin"));
}

}  // namespace
