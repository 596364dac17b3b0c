// The real program's mail commands from its real page, against devcloud, a
// real Secret Service and Dovecot on loopback (the wire's test hooks let the
// mail library reach it; the program itself refuses loopback): signed in as
// `test` with a password account whose store this test synchronises through
// mail_call, a read of a fixture message loads the account's secret from the
// cloud once, keeps it in the keyring and fetches the body from Dovecot with
// it; local_chats saves and loads a transcript and rejects with its failure
// object; as `other` the mailbox and the transcripts are empty.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <ctime>

#include "core/json.hpp"
#include "mail_gui.hpp"
#include "maillib/mail.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

TEST(MailBridgeGui, TheSignedInAccountsMailAndChatsWithTheSecretInTheKeyring) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-mail", cloud->url());
  // Dovecot with one fixture message, trusted through a test CA.
  testpeers::DovecotOptions options;
  options.password = "qq-auth-code-7731";
  options.corpus = {{.folder = "INBOX",
                     .uid = 1,
                     .maildir_flags = "",
                     .internal_date = std::time(nullptr) - 86'400,
                     .raw = "From: A <a@example.test>\r\nTo: tovix@example.test\r\nSubject: hello\r\n"
                            "Date: Mon, 29 Dec 2025 10:00:00 +0000\r\nMessage-ID: <m1@example.test>\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nthe fixture body 7f3a\r\n"}};
  std::string why;
  auto server = MailServer::start(options, why);
  ASSERT_TRUE(server) << why;

  const std::string secret = options.password;
  bj::object credential = server->credential(secret);
  cloud->post("/__dev/mail", bj::object{{"account", "test"},
                                        {"accounts", bj::array{bj::object{{"id", "qq/1"}}}},
                                        {"credentials", {{"qq/1", credential}}}});
  auto call = [](const bj::object& request) {
    return bj::parse(maillib::mail_call(bj::serialize(request), 0, maillib::never_stop));
  };

  auto checks = [&](platform::AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return page_value(app, "document.querySelector('h1')?.textContent ?? null") == "登录或注册"; }));
    ASSERT_TRUE(log_in(app, "test@tovix.test", "tovix-test"));
    // The first request opens the store and binds it to `test`.
    EXPECT_EQ(invoke_request(app, "mail_command", R"({"cmd":"draft_list"})"),
              bj::parse(R"({"ok":{"ok":true,"drafts":[]}})"));
    EXPECT_EQ(dir.read("mail/owner"), cloud->url() + "\ntest");
    // The account's store, synchronised here as the mail worker would.
    auto upsert = call({{"cmd", "account_upsert"},
                        {"id", "qq/1"},
                        {"address", options.user},
                        {"imapHost", "127.0.0.1"},
                        {"imapPort", server->dovecot().port()},
                        {"smtpHost", "127.0.0.1"},
                        {"smtpPort", 1}});
    ASSERT_EQ(upsert.at("ok"), true) << bj::serialize(upsert);
    // Each call takes one step; the first ones find the folders and the baseline.
    for (int step = 0; step < 6; ++step) {
      auto synced = call({{"cmd", "sync"}, {"account", "qq/1"}, {"auth", credential.at("auth")}});
      ASSERT_EQ(synced.at("ok"), true) << bj::serialize(synced);
      const auto* done = synced.as_object().if_contains("done");
      if (done && done->is_bool() && done->get_bool()) break;
    }
    auto listed = invoke_request(app, "mail_command", R"({"cmd":"list"})");
    ASSERT_EQ(listed.at("ok").at("items").as_array().size(), 1u) << bj::serialize(listed);
    std::string id = bj::serialize(listed.at("ok").at("items").at(0).at("id"));

    // The read needs the server: head, the cloud's credential, the read with the secret.
    auto read = invoke_request(app, "mail_command",
                               R"({"cmd":"read","id":)" + id + R"(,"auth":{"kind":"password","secret":"page"}})");
    ASSERT_EQ(read.at("ok").at("ok"), true) << bj::serialize(read);
    EXPECT_NE(bj::serialize(read).find("the fixture body 7f3a"), std::string::npos) << bj::serialize(read);
    auto again = invoke_request(app, "mail_command", R"({"cmd":"read","id":)" + id + "}");
    EXPECT_NE(bj::serialize(again).find("the fixture body 7f3a"), std::string::npos) << bj::serialize(again);
    EXPECT_EQ(cloud->requests("/api/space/mail/accounts/qq%252F1/credential").size(), 1u) << "asked once";
    auto stored = tovix::testing::run_shell("secret-tool lookup target Tovix.Mail/qq/1 purpose mail-credential");
    EXPECT_EQ(stored.status, 0);
    EXPECT_EQ(stored.out, bj::serialize(credential));
    EXPECT_TRUE(invoke_request(app, "mail_command",
                               R"({"cmd":"draft_save","account":"qq/1","to":"b@qq.test",)"
                               R"("cc":"","subject":"s","body":"b"})")
                    .at("ok")
                    .at("ok")
                    .as_bool());

    // Transcripts: saved and loaded; a refusal rejects with the failure object.
    auto saved = invoke_request(app, "local_chats",
                                R"({"cmd":"chat_save","chat":"c1","project":"p","rows":[{"seq":1,"role":"user",)"
                                R"("content":"你好"}],"seq":1})");
    EXPECT_TRUE(saved.as_object().contains("ok")) << bj::serialize(saved);
    auto loaded = invoke_request(app, "local_chats", R"({"cmd":"chat_load","chat":"c1"})");
    EXPECT_NE(bj::serialize(loaded).find("你好"), std::string::npos) << bj::serialize(loaded);
    EXPECT_EQ(invoke_request(app, "local_chats", R"({"cmd":"clear"})"),
              bj::parse(R"({"rejected":{"ok":false,"code":"input","error":"不允许的本地对话命令"}})"));

    // Another user: an empty mailbox and no transcripts, the credential gone.
    ASSERT_TRUE(log_in(app, "other@tovix.test", "tovix-other"));
    EXPECT_EQ(invoke_request(app, "mail_command", R"({"cmd":"draft_list"})"),
              bj::parse(R"({"ok":{"ok":true,"drafts":[]}})"));
    auto chats = invoke_request(app, "local_chats", R"({"cmd":"chat_list"})");
    EXPECT_EQ(bj::serialize(chats).find("c1"), std::string::npos) << bj::serialize(chats);
    EXPECT_EQ(dir.read("mail/owner"), cloud->url() + "\nother");
    EXPECT_NE(tovix::testing::run_shell("secret-tool lookup purpose mail-credential").status, 0);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
