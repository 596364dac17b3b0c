// The real program's mail commands from its real page, against devcloud and
// a real Secret Service: signed in as `test` with a password account, a read
// that needs the server loads the account's credential from the cloud once
// and keeps it in the keyring; local_chats saves and loads a transcript and
// rejects with its failure object; as `other` the mailbox and the transcripts
// are empty. The mail server's part of the read is a stand-in in this process
// that answers only to the account's secret.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/json.hpp"
#include "gui_probe.hpp"
#include "maillib/store.hpp"
#include "maillib/transport.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

bj::value page_value(platform::AppHandle& app, const std::string& expression) {
  auto v = json::parse(eval(app, "main", expression));
  return v ? *v : bj::value(nullptr);
}

// Invokes a command from the page: {"ok":value} or {"rejected":value}.
bj::value invoke(platform::AppHandle& app, const std::string& command, const std::string& request) {
  eval(app, "main",
       "window.__mail = undefined; window.__TOVIX_INTERNALS__.invoke('" + command + "', {request: " + request +
           "}).then((v) => { window.__mail = {ok: v}; }, (e) => { window.__mail = {rejected: e}; }); 0");
  bj::value got;
  if (!eventually([&] { return !(got = page_value(app, "window.__mail ?? null")).is_null(); }, 20s)) return "timeout";
  return got;
}

void log_in(platform::AppHandle& app, const std::string& email, const std::string& password) {
  eval(app, "main",
       R"JS(
    fetch("tovix://api.localhost/api/auth/login", {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: ")JS" +
           email + R"JS(", password: ")JS" + password + R"JS(" }),
    }).then((r) => { window.__login = r.status; }); window.__login = null; 0)JS");
  ASSERT_TRUE(eventually([&] { return page_value(app, "window.__login ?? null") == 200; }, 20s));
}

TEST(MailBridgeGui, TheSignedInAccountsMailAndChatsWithTheSecretInTheKeyring) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-mail", cloud->url());
  const std::string secret = "qq-auth-code-7731";
  bj::object credential{{"address", "me@qq.test"},
                        {"imap", {{"host", "127.0.0.1"}, {"port", 1993}}},
                        {"smtp", {{"host", "127.0.0.1"}, {"port", 1465}}},
                        {"auth", {{"kind", "password"}, {"user", "me@qq.test"}, {"secret", secret}}}};
  cloud->post("/__dev/mail", bj::object{{"account", "test"},
                                        {"accounts", bj::array{bj::object{{"id", "qq/1"}}}},
                                        {"credentials", {{"qq/1", credential}}}});
  maillib::mail_transport().read = [secret](std::int64_t, bool,
                                            const bj::object& req) -> maillib::MailResult<bj::object> {
    const auto* auth = req.if_contains("auth");
    if (!auth || !auth->is_object() || auth->get_object().at("secret") != bj::value(secret))
      return std::unexpected(maillib::mail_value_error("缺参数 auth"));
    return bj::object{{"text", "fixture message body"}};
  };

  auto checks = [&](platform::AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return page_value(app, "document.querySelector('h1')?.textContent ?? null") == "登录或注册"; }));
    log_in(app, "test@tovix.test", "tovix-test");
    // The first request opens the store and binds it to `test`.
    EXPECT_EQ(invoke(app, "mail_command", R"({"cmd":"draft_list"})"), bj::parse(R"({"ok":{"ok":true,"drafts":[]}})"));
    EXPECT_EQ(dir.read("mail/owner"), cloud->url() + "\ntest");
    auto put = maillib::with_mail_db([](maillib::Db& db) -> maillib::MailStatus {
      TOVIX_TRY(
          db.exec("INSERT INTO accounts (id, address, imap_host, imap_port, smtp_host, smtp_port) VALUES "
                  "('qq/1', 'me@qq.test', '127.0.0.1', 1993, '127.0.0.1', 1465)"));
      return db.exec(
          "INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, "
          "to_addrs, cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
          "(1, 'qq/1', 'INBOX', 1, '<m1@qq.test>', '', '', 'A <a@qq.test>', 'a@qq.test', 'me@qq.test', '', "
          "'hello', 1700000000, '', 'hi', '', '', 0)");
    });
    ASSERT_TRUE(put) << put.error().message;

    // The read needs the server: head, the cloud's credential, the read with the secret.
    auto read = invoke(app, "mail_command", R"({"cmd":"read","id":1,"auth":{"kind":"password","secret":"page"}})");
    EXPECT_EQ(read, bj::parse(R"({"ok":{"ok":true,"text":"fixture message body"}})"));
    EXPECT_EQ(invoke(app, "mail_command", R"({"cmd":"read","id":1})"), read);
    EXPECT_EQ(cloud->requests("/api/space/mail/accounts/qq%252F1/credential").size(), 1u) << "asked once";
    auto stored = tovix::testing::run_shell("secret-tool lookup target Tovix.Mail/qq/1 purpose mail-credential");
    EXPECT_EQ(stored.status, 0);
    EXPECT_EQ(stored.out, bj::serialize(credential));
    EXPECT_TRUE(invoke(app, "mail_command",
                       R"({"cmd":"draft_save","account":"qq/1","to":"b@qq.test",)"
                       R"("cc":"","subject":"s","body":"b"})")
                    .at("ok")
                    .at("ok")
                    .as_bool());

    // Transcripts: saved and loaded; a refusal rejects with the failure object.
    auto saved = invoke(app, "local_chats",
                        R"({"cmd":"chat_save","chat":"c1","project":"p","rows":[{"seq":1,"role":"user",)"
                        R"("content":"你好"}],"seq":1})");
    EXPECT_TRUE(saved.as_object().contains("ok")) << bj::serialize(saved);
    auto loaded = invoke(app, "local_chats", R"({"cmd":"chat_load","chat":"c1"})");
    EXPECT_NE(bj::serialize(loaded).find("你好"), std::string::npos) << bj::serialize(loaded);
    EXPECT_EQ(invoke(app, "local_chats", R"({"cmd":"clear"})"),
              bj::parse(R"({"rejected":{"ok":false,"code":"input","error":"不允许的本地对话命令"}})"));

    // Another user: an empty mailbox and no transcripts, the credential gone.
    log_in(app, "other@tovix.test", "tovix-other");
    EXPECT_EQ(invoke(app, "mail_command", R"({"cmd":"draft_list"})"), bj::parse(R"({"ok":{"ok":true,"drafts":[]}})"));
    auto chats = invoke(app, "local_chats", R"({"cmd":"chat_list"})");
    EXPECT_EQ(bj::serialize(chats).find("c1"), std::string::npos) << bj::serialize(chats);
    EXPECT_EQ(dir.read("mail/owner"), cloud->url() + "\nother");
    EXPECT_NE(tovix::testing::run_shell("secret-tool lookup purpose mail-credential").status, 0);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
