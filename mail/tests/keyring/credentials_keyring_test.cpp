// Mail credentials on the Linux key store against a real Secret Service
// (GNOME Keyring in the private D-Bus session of scripts/with-keyring): the
// round trip, ids with a slash, replacing, removing, and clearing all of them
// without touching the session key's item.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credentials.hpp"
#include "platform/protect.hpp"
#include "test_support/command_output.hpp"

namespace tovix::platform {
namespace {

TEST(KeyringCredentials, StoredReplacedRemovedAndClearedByPurpose) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
  auto nothing = clear_mail_credentials();
  ASSERT_TRUE(nothing) << "none stored counts as done: " << nothing.error().message;
  // The session key lives under its own schema and must survive the clean-up.
  auto sealed = protect_data("tovix_session=t\n");
  ASSERT_TRUE(sealed) << sealed.error().message;

  const std::string a = mail_credential_target("a/1"), b = mail_credential_target("b");
  ASSERT_TRUE(write_mail_credential(a, R"({"auth":{"kind":"password","secret":"one"}})"));
  ASSERT_TRUE(write_mail_credential(b, R"({"auth":{"kind":"password","secret":"two"}})"));
  ASSERT_TRUE(write_mail_credential(a, R"({"auth":{"kind":"password","secret":"three"}})"));
  EXPECT_EQ(read_mail_credential(a).value(), R"({"auth":{"kind":"password","secret":"three"}})");
  EXPECT_EQ(read_mail_credential(mail_credential_target("a")).value(), std::nullopt) << "no prefix match";

  ASSERT_TRUE(delete_mail_credential(b));
  EXPECT_EQ(read_mail_credential(b).value(), std::nullopt);
  EXPECT_TRUE(delete_mail_credential(b)) << "removing what is gone is done";

  ASSERT_TRUE(write_mail_credential(b, "{}"));
  ASSERT_TRUE(clear_mail_credentials());
  EXPECT_EQ(read_mail_credential(a).value(), std::nullopt);
  EXPECT_EQ(read_mail_credential(b).value(), std::nullopt);
  // This process keeps the key in memory: ask the Secret Service itself.
  EXPECT_EQ(tovix::testing::run_shell("secret-tool lookup purpose session.bin >/dev/null").status, 0);
  EXPECT_NE(tovix::testing::run_shell("secret-tool lookup purpose mail-credential").status, 0);
}

}  // namespace
}  // namespace tovix::platform
