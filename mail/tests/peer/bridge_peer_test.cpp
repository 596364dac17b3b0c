// The bridge against devcloud with the real mail library: the owner
// confirmation and its owner file across users and restarts, /auth/me
// failures, owner files that cannot be read or were left half-written, and
// account credentials fetched once, kept in the key store and wiped at
// sign-out.
#include <filesystem>

#include "../bridge_fixture.hpp"
#include "cloud/api.hpp"
#include "mail/commands.hpp"
#include "mail/secrets.hpp"
#include "maillib/store.hpp"
#include "maillib/transport.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix::mail {
namespace {

using testing::BridgeFixture;
using tovix::testing::DevcloudPeer;
namespace fs = std::filesystem;

std::string text(const bj::value& v) { return bj::serialize(v); }

const bj::object kLogins[] = {
    {{"email", "test@tovix.test"}, {"password", "tovix-test"}},
    {{"email", "other@tovix.test"}, {"password", "tovix-other"}},
};

class BridgePeer : public BridgeFixture {
 protected:
  void SetUp() override {
    cloud = DevcloudPeer::start();
    ASSERT_TRUE(cloud);
    server_ = cloud->url();
    BridgeFixture::SetUp();
  }
  void log_in(int who) {
    auto r = run(cloud::api_post_json(session, "/auth/login", kLogins[who]));
    ASSERT_TRUE(r) << r.error().message;
  }
  bj::value mail_request(std::string_view json) { return run(handle_mail_request(*mail, bj::parse(json))); }
  LocalReply chats(std::string_view json) { return run(local_chats(*mail, "main", bj::parse(json))); }
  // Requests of a path as sent (its "%" escaped for the query that names it).
  std::size_t cloud_requests(std::string path) {
    for (std::size_t at = 0; (at = path.find('%', at)) != std::string::npos; at += 3) path.replace(at, 1, "%25");
    return cloud->requests(path).size();
  }
  std::string owner_of(const char* slug) { return cloud->url() + "\n" + slug; }

  std::unique_ptr<DevcloudPeer> cloud;
};

TEST_F(BridgePeer, TheMailboxFollowsTheSignedInAccountAcrossUsersAndRestarts) {
  log_in(0);
  EXPECT_TRUE(text(mail_request(R"({"cmd":"draft_list"})")).starts_with(R"({"ok":true)"));
  EXPECT_EQ(sent_cmds(), (std::vector<std::string>{"open", "clear", "draft_list"})) << "no owner file yet";
  EXPECT_EQ(dir.read("mail/owner"), owner_of("test"));
  ASSERT_TRUE(chats(R"({"cmd":"chat_save","chat":"mine","project":"p","rows":[{"seq":1}],"seq":1})"));
  EXPECT_EQ(cloud_requests("/api/auth/me"), 1u);

  // Same token: no request to the cloud, no second open.
  forget_sent();
  (void)mail_request(R"({"cmd":"draft_list"})");
  EXPECT_EQ(sent_cmds(), std::vector<std::string>{"draft_list"});
  EXPECT_EQ(cloud_requests("/api/auth/me"), 1u);

  // A restart with the same user: confirmed again, nothing cleared.
  make_record(server_);
  auto listed = chats(R"({"cmd":"chat_list"})");
  ASSERT_TRUE(listed) << text(listed.error());
  EXPECT_NE(text(*listed).find("mine"), std::string::npos);
  EXPECT_EQ(sent_cmds(), (std::vector<std::string>{"open", "chat_list"}));
  EXPECT_EQ(dir.read("mail/owner"), owner_of("test"));

  // Another user: the mailbox is wiped before use, the owner file rewritten.
  log_in(1);
  forget_sent();
  listed = chats(R"({"cmd":"chat_list"})");
  ASSERT_TRUE(listed) << text(listed.error());
  EXPECT_EQ(text(*listed).find("mine"), std::string::npos) << text(*listed);
  EXPECT_EQ(sent_cmds(), (std::vector<std::string>{"clear", "chat_list"}));
  EXPECT_EQ(dir.read("mail/owner"), owner_of("other"));
  EXPECT_EQ(cloud_requests("/api/auth/me"), 3u);
}

TEST_F(BridgePeer, AccountRequestFailuresAnswerSessionAndOnly401SignsOut) {
  struct Case {
    int status;
    bj::value body;
    const char* error;
    bool signs_out;
  } cases[] = {
      {401, bj::object{{"detail", "Not authenticated"}}, "HTTP 401", true},
      {500, bj::object{{"detail", "oops"}}, "HTTP 500", false},
      {200, bj::object{{"email", "test@tovix.test"}}, "没有登录账号", false},
      {200, bj::object{{"slug", ""}}, "没有登录账号", false},
  };
  for (const auto& c : cases) {
    make_record(server_);
    log_in(0);
    dir.write("mail/owner", owner_of("test"));
    cloud->reply(bj::object{{"path", "/api/auth/me"}, {"status", c.status}, {"body", c.body}, {"times", 1}});
    auto r = run(ensure_local_owner(*mail, *locked_state()));
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error().at("code"), "session") << c.status;
    EXPECT_EQ(r.error().at("error"), c.error) << c.status;
    EXPECT_EQ(session->store->current_session_token().has_value(), !c.signs_out) << c.status;
    EXPECT_EQ(dir.read("mail/owner"), c.signs_out ? "" : owner_of("test")) << c.status;
    auto cmds = sent_cmds();
    EXPECT_EQ(std::ranges::count(cmds, "clear"), c.signs_out ? 1 : 0) << c.status;
  }
}

// An owner file that cannot be read is not "someone else's": nothing is
// wiped. A write cut short leaves only a temporary file beside the old one.
TEST_F(BridgePeer, AnOwnerFileThatCannotBeReadWipesNothing) {
  log_in(0);
  fs::create_directories(dir.path / "mail" / "owner");  // a folder where the file should be
  auto r = run(ensure_local_owner(*mail, *locked_state()));
  ASSERT_FALSE(r);
  EXPECT_EQ(text(r.error()), R"({"ok":false,"code":"store","error":"本地账号记录没能保存"})");
  EXPECT_EQ(std::ranges::count(sent_cmds(), "clear"), 0);
  fs::remove(dir.path / "mail" / "owner");

  dir.write("mail/owner", owner_of("test"));
  dir.write("mail/owner.99999999-0.tmp", owner_of("te"));  // the writer was killed mid-write
  make_record(server_);
  ASSERT_TRUE(run(ensure_local_owner(*mail, *locked_state())));
  EXPECT_EQ(sent_cmds(), std::vector<std::string>{"open"});
  EXPECT_EQ(dir.read("mail/owner"), owner_of("test"));
}

// An uncached read: head, the cloud's credential once (kept in the key
// store, the id with its slash), the read again with it; after a restart
// the key store answers. A sign-out clears the key store with the mailbox.
TEST_F(BridgePeer, ACredentialIsFetchedOnceKeptAndWipedAtSignOut) {
  auto saved = maillib::mail_transport().read;
  maillib::mail_transport().read = [](std::int64_t, bool, const bj::object& req) -> maillib::MailResult<bj::object> {
    const auto* auth = req.if_contains("auth");
    if (auth && auth->is_object() && auth->get_object().at("secret") == "pw-9") return bj::object{{"text", "hi"}};
    return std::unexpected(maillib::mail_value_error("缺参数 auth"));
  };
  bj::object credential{{"address", "a@x.test"},
                        {"imap", {{"host", "127.0.0.1"}, {"port", 1993}}},
                        {"smtp", {{"host", "127.0.0.1"}, {"port", 1587}}},
                        {"auth", {{"kind", "password"}, {"user", "a@x.test"}, {"secret", "pw-9"}}}};
  cloud->post("/__dev/mail", bj::object{{"accounts", bj::array{bj::object{{"id", "a/1"}}, bj::object{{"id", "gone"}}}},
                                        {"credentials", {{"a/1", credential}, {"gone", "revoked"}}}});
  log_in(0);
  ASSERT_TRUE(run(ensure_local_owner(*mail, *locked_state())));
  auto put = maillib::with_mail_db([](maillib::Db& db) -> maillib::MailStatus {
    TOVIX_TRY(
        db.exec("INSERT INTO accounts (id, address, imap_host, imap_port, smtp_host, smtp_port) VALUES "
                "('a/1', 'a@x.test', '127.0.0.1', 1993, '127.0.0.1', 1587), ('gone', 'g@x.test', '', 0, '', 0)"));
    return db.exec(
        "INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
        "cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
        "(1, 'a/1', 'INBOX', 1, '', '', '', '', '', '', '', 's', 0, '', '', '', '', 0),"
        "(2, 'gone', 'INBOX', 1, '', '', '', '', '', '', '', 's', 0, '', '', '', '', 0)");
  });
  ASSERT_TRUE(put) << put.error().message;
  const std::string credential_path = "/api/space/mail/accounts/a%2F1/credential";

  forget_sent();
  EXPECT_EQ(text(mail_request(R"({"cmd":"read","id":1})")), R"({"ok":true,"text":"hi"})");
  EXPECT_EQ(sent_cmds(), (std::vector<std::string>{"read", "head", "read"}));
  EXPECT_EQ(cloud_requests(credential_path), 1u);
  EXPECT_EQ(platform::sim::stored_credentials().at("Tovix.Mail/a/1"), bj::serialize(credential));
  EXPECT_EQ(text(mail_request(R"({"cmd":"read","id":1})")), R"({"ok":true,"text":"hi"})");
  EXPECT_EQ(text(mail_request(R"({"cmd":"read","id":2})")),
            R"({"ok":false,"code":"auth","error":"授权已失效，请重新点「用 Outlook 登录」"})");

  make_record(server_);
  EXPECT_EQ(text(mail_request(R"({"cmd":"read","id":1})")), R"({"ok":true,"text":"hi"})");
  EXPECT_EQ(cloud_requests(credential_path), 1u) << "the key store answered after the restart";

  session->store->clear_session();
  auto r = run(ensure_local_owner(*mail, *locked_state()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().at("error"), "请先登录 Tovix");
  EXPECT_TRUE(platform::sim::stored_credentials().empty());
  EXPECT_TRUE(locked_state()->secrets.empty());
  EXPECT_EQ(dir.read("mail/owner"), "");
  maillib::mail_transport().read = saved;
}

}  // namespace
}  // namespace tovix::mail
