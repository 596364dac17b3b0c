// Accounts: the provider table, account_upsert and its purge rule, removal,
// credentials, and the preparation of the commands that log in.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "maillib/accounts.hpp"
#include "maillib/transport.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Checks how an account is set up and how it reaches the commands that log in. The plain tests
// call resolve_mail_servers and request_credentials directly; the fixture tests send JSON commands
// and compare whole reply texts, then look into the store's tables for what was written or purged.
// Most tests run a table of cases, and in the fixture tests the cases of one table share a store,
// so their order and the rows they leave matter. The last test replaces functions in the global
// mail_transport() to see which arguments arrive there.
TEST(ProviderTest, ServersForAnAddress) {
  struct Case {
    std::string address, imap, smtp;
    std::string want;  // "imap smtp imapPort smtpPort" or the error text
  };
  const std::vector<Case> cases = {
      {"me@outlook.com", "", "", "outlook.office365.com smtp-mail.outlook.com 993 587"},
      {"me@hotmail.com", "", "", "outlook.office365.com smtp-mail.outlook.com 993 587"},
      {"me@live.com", "", "", "outlook.office365.com smtp-mail.outlook.com 993 587"},
      {"me@msn.com", "", "", "outlook.office365.com smtp-mail.outlook.com 993 587"},
      {"me@qq.com", "", "", "imap.qq.com smtp.qq.com 993 465"},
      {"me@vip.qq.com", "", "", "imap.qq.com smtp.qq.com 993 465"},
      {"me@foxmail.com", "", "", "imap.qq.com smtp.qq.com 993 465"},
      {"me@163.com", "", "", "imap.163.com smtp.163.com 993 465"},
      {"me@126.com", "", "", "imap.126.com smtp.126.com 993 465"},
      {"me@yeah.net", "", "", "imap.yeah.net smtp.yeah.net 993 465"},
      {"me@sina.com", "", "", "imap.sina.com smtp.sina.com 993 465"},
      {"me@aliyun.com", "", "", "imap.aliyun.com smtp.aliyun.com 993 465"},
      {"a@b@QQ.com", "", "", "imap.qq.com smtp.qq.com 993 465"},
      {"qq.com", "", "", "imap.qq.com smtp.qq.com 993 465"},
      {"me@outlook.com", " IMAP.Corp.Example\u3000", "\u001Fsmtp.corp.example ",
       "imap.corp.example smtp.corp.example 993 465"},
      {"me@x.org", "...", "-", "... - 993 465"},
      {"me@x.org", "imap.x.org:993", "smtp.x.org", "「imap.x.org:993」不是一个服务器地址"},
      {"me@x.org", "imap.x.org", "smtp x.org", "「smtp x.org」不是一个服务器地址"},
      {"me@x.org", "imap_x.org", "smtp.x.org", "「imap_x.org」不是一个服务器地址"},
      {"me@x.org", "ímap.x.org", "smtp.x.org", "「ímap.x.org」不是一个服务器地址"},
      {"me@x.org", "imap.x.org", "   ", "自定义服务器要把 IMAP 和 SMTP 两个都填上"},
      {"me@x.org", "", "smtp.x.org", "自定义服务器要把 IMAP 和 SMTP 两个都填上"},
      {"me@x.org", "", "",
       "不认识 x.org 的服务器，填一下 IMAP 和 SMTP 服务器地址（邮箱设置里「IMAP/SMTP 服务」那一页写着）"},
      {"nobody", "", "",
       "不认识 nobody 的服务器，填一下 IMAP 和 SMTP 服务器地址（邮箱设置里「IMAP/SMTP 服务」那一页写着）"},
  };
  for (const auto& c : cases) {
    auto r = resolve_mail_servers(c.address, c.imap, c.smtp);
    // Success and failure are both brought to one string, so a single comparison covers hosts,
    // ports and error text.
    std::string got =
        r ? r->imap_host + " " + r->smtp_host + " " + std::to_string(r->imap_port) + " " + std::to_string(r->smtp_port)
          : r.error();
    EXPECT_EQ(got, c.want) << c.address << " / " << c.imap << " / " << c.smtp;
  }
}

class AccountsTest : public StoreTest {
 protected:
  // `args` is a list of JSON members without braces or a trailing comma; it is put straight after
  // the command name.
  std::string upsert(const std::string& args) { return call_text(R"({"cmd":"account_upsert",)" + args + "}"); }
};

TEST_F(AccountsTest, UpsertNormalisesAndReplies) {
  struct Case {
    std::string args;
    std::string reply;
  };
  // Without an id the normalised address becomes the id; a given id is kept exactly, spaces and
  // quotes included. Lower-casing reaches beyond ASCII ("Ä" to "ä"). A port that is out of range
  // or not a number falls back to the default of the server: 70000 and -1 give 993 and 587 for
  // outlook.com, and "25" gives 465 for qq.com. Port 0 is in range and is kept.
  const std::vector<Case> cases = {
      {R"("address":"  Foo@QQ.COM\t")",
       R"({"ok":true,"account":{"id":"foo@qq.com","address":"foo@qq.com","imapHost":"imap.qq.com","imapPort":993,"smtpHost":"smtp.qq.com","smtpPort":465}})"},
      {R"("address":"ÄBC@QQ.COM","id":" My Id ")",
       R"({"ok":true,"account":{"id":" My Id ","address":"äbc@qq.com","imapHost":"imap.qq.com","imapPort":993,"smtpHost":"smtp.qq.com","smtpPort":465}})"},
      {R"("address":"x@outlook.com","id":"o","imapPort":70000,"smtpPort":-1)",
       R"({"ok":true,"account":{"id":"o","address":"x@outlook.com","imapHost":"outlook.office365.com","imapPort":993,"smtpHost":"smtp-mail.outlook.com","smtpPort":587}})"},
      {R"("address":"x@corp.example","id":"c","imapHost":" IMAP.Corp.Example ","smtpHost":"SMTP.corp.example","imapPort":143,"smtpPort":0)",
       R"({"ok":true,"account":{"id":"c","address":"x@corp.example","imapHost":"imap.corp.example","imapPort":143,"smtpHost":"smtp.corp.example","smtpPort":0}})"},
      {R"("address":"x@qq.com","id":"f","imapPort":993.0,"smtpPort":"25")",
       R"({"ok":true,"account":{"id":"f","address":"x@qq.com","imapHost":"imap.qq.com","imapPort":993,"smtpHost":"smtp.qq.com","smtpPort":465}})"},
      {R"("address":"   ")", R"({"ok":false,"error":"缺参数 address","code":"input"})"},
      {R"("address":"x@unknown.example","id":"u")",
       R"({"ok":false,"error":"不认识 unknown.example 的服务器，填一下 IMAP 和 SMTP 服务器地址（邮箱设置里「IMAP/SMTP 服务」那一页写着）","code":"input"})"},
      {R"("address":"x@corp.example","id":"u","imapHost":"imap.corp.example:993","smtpHost":"smtp.corp.example")",
       R"({"ok":false,"error":"「imap.corp.example:993」不是一个服务器地址","code":"input"})"},
      {R"("address":"x@qq.com","id":"x'); DROP TABLE accounts; --")",
       R"({"ok":true,"account":{"id":"x'); DROP TABLE accounts; --","address":"x@qq.com","imapHost":"imap.qq.com","imapPort":993,"smtpHost":"smtp.qq.com","smtpPort":465}})"},
  };
  // The nine cases write to one store and use different ids. Three are refused, so the row count
  // below must be 6.
  for (const auto& c : cases) EXPECT_EQ(upsert(c.args), c.reply) << c.args;
  // What was written is what was replied; refused ones wrote nothing.
  EXPECT_EQ(count("accounts"), 6);
  // Two of the refused cases used this id, so a row here would mean that one of them wrote before
  // it was checked.
  EXPECT_EQ(count("accounts WHERE id = 'u'"), 0);
  EXPECT_EQ(count("accounts WHERE id = 'c' AND imap_host = 'imap.corp.example' AND imap_port = 143 AND smtp_port = 0"),
            1);
  // The lookup needs the id with its outer spaces, as it was stored.
  auto a = load_account(" My Id ");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->address, "äbc@qq.com");
  EXPECT_EQ(load_account("nope").error().text, "没有「nope」这个邮箱账号");
}

// Accounts are told apart by id alone: the second command must add a row, neither replacing the
// first nor failing on the repeated address.
TEST_F(AccountsTest, TwoAccountsMayShareAnAddress) {
  expect_ok(call(R"({"cmd":"account_upsert","address":"x@qq.com","id":"one"})"));
  expect_ok(call(R"({"cmd":"account_upsert","address":"x@qq.com","id":"two"})"));
  EXPECT_EQ(count("accounts WHERE address = 'x@qq.com'"), 2);
}

// Changing the address or the IMAP host means that the stored mail belongs to another mailbox, so
// the rows copied from the server go. The user's own data and the judgements on messages stay.
TEST_F(AccountsTest, ChangingTheAddressOrImapServerPurgesSynchronisedMail) {
  struct Case {
    std::string change;
    bool purged;
  };
  const std::vector<Case> cases = {
      {R"("address":"a@x.com","imapHost":"imap.example.com","smtpHost":"smtp2.example.com","imapPort":143)", false},
      {R"("address":"A@X.COM","imapHost":"imap.example.com","smtpHost":"smtp.example.com")", false},
      {R"("address":"a@x.com","imapHost":"imap2.example.com","smtpHost":"smtp.example.com")", true},
      {R"("address":"b@x.com","imapHost":"imap.example.com","smtpHost":"smtp.example.com")", true},
  };
  for (const auto& c : cases) {
    add_account("acc", "a@x.com");
    add_folder("acc", "INBOX", "inbox");
    SeedMessage m;
    m.account = "acc";
    m.message_id = "<m@x>";
    m.body = "body";
    add_message(m);
    // Together with the folder and the message added above, this puts exactly one row in each
    // table checked below, so a count of 1 means kept and 0 means purged.
    sql("INSERT INTO contacts VALUES ('acc', 'c@x'); INSERT INTO folder_probe VALUES ('acc', 2);"
        "INSERT INTO folder_refresh VALUES ('acc', 'INBOX', 1);"
        "INSERT INTO drafts VALUES ('d', 'acc', NULL, '', '', '', '', 0, 0);"
        "INSERT INTO verdicts VALUES ('acc', '<m@x>', 1, 'g'); INSERT INTO judge_queue VALUES ('acc', '<n@x>', '{}');"
        "INSERT INTO colors VALUES ('acc', '<m@x>', 2); INSERT INTO moved_in VALUES ('acc', '<m@x>');");

    expect_ok(call(R"({"cmd":"account_upsert","id":"acc",)" + c.change + "}"));
    std::int64_t left = c.purged ? 0 : 1;
    for (const char* table : {"messages", "bodies", "folders", "contacts", "folder_probe", "folder_refresh"})
      EXPECT_EQ(count(table), left) << table << " after " << c.change;
    // These rows name a message by its Message-ID or stand alone, not by the row id of a purged
    // message, so they keep their meaning after the purge.
    for (const char* table : {"drafts", "verdicts", "judge_queue", "colors", "moved_in"})
      EXPECT_EQ(count(table), 1) << table << " after " << c.change;
    // Clears the store for the next case. The counts have no WHERE clause, so a row left in any of
    // these tables would make the next round's count wrong.
    EXPECT_EQ(call_text(R"({"cmd":"account_remove","account":"acc"})"), R"({"ok":true,"removed":true})");
  }
}

// A blank id is an input error, but an unknown one is a success with "removed" false, so repeating
// a removal does no harm.
TEST_F(AccountsTest, RemoveNeedsAnId) {
  EXPECT_EQ(call_text(R"({"cmd":"account_remove","account":" "})"),
            R"({"ok":false,"error":"缺参数 account","code":"input"})");
  EXPECT_EQ(call_text(R"({"cmd":"account_remove","account":"missing"})"), R"({"ok":true,"removed":false})");
}

TEST(CredentialsTest, AuthObject) {
  struct Case {
    std::string request;
    std::string want;  // "kind|user|secret" or the error text
  };
  // The kind decides which member is read: "secret" for password, "token" for xoauth2; the other
  // one does not stand in for it. The kind must match in case. A secret of spaces alone counts as
  // missing, yet " s " is passed on with its spaces. A user that is empty or not a string falls
  // back to the account's address, and any other is used as it is.
  const std::vector<Case> cases = {
      {R"({})", "auth.kind 只能是 password 或 xoauth2"},
      {R"({"auth":"password"})", "auth.kind 只能是 password 或 xoauth2"},
      {R"({"auth":{"kind":"Password","secret":"s"}})", "auth.kind 只能是 password 或 xoauth2"},
      {R"({"auth":{"kind":"password"}})", "缺参数 secret"},
      {R"({"auth":{"kind":"password","secret":"  "}})", "缺参数 secret"},
      {R"({"auth":{"kind":"password","token":"t"}})", "缺参数 secret"},
      {R"({"auth":{"kind":"xoauth2","secret":"s"}})", "缺参数 token"},
      {R"({"auth":{"kind":"password","secret":" s "}})", "password|me@x.com| s "},
      {R"({"auth":{"kind":"password","secret":"s","user":""}})", "password|me@x.com|s"},
      {R"({"auth":{"kind":"password","secret":"s","user":7}})", "password|me@x.com|s"},
      {R"({"auth":{"kind":"xoauth2","token":"tok","user":" Other "}})", "xoauth2| Other |tok"},
  };
  for (const auto& c : cases) {
    auto r = request_credentials(json::parse(c.request)->get_object(), "me@x.com");
    std::string got =
        r ? std::string(r->kind == MailAuth::Kind::password ? "password" : "xoauth2") + "|" + r->user + "|" + r->secret
          : r.error().text;
    EXPECT_EQ(got, c.want) << c.request;
    if (!r) {
      // Each refusal is a fault in the request, so its code must be `input` whatever the text
      // says.
      EXPECT_EQ(r.error().code, Code::input);
    }
  }
}

TEST_F(AccountsTest, CommandsThatLogInLoadTheAccountAndCredentialsFirst) {
  TransportSwap swap;
  mail_transport() = unsupported_transport();  // the built-in bodies, whatever is plugged in
  add_account("acc", "me@x.com");
  const std::string auth = R"("auth":{"kind":"password","secret":"pw"})";
  struct Case {
    std::string request;
    std::string reply;
  };
  // The order of checks shows in which error wins. wait_inbox without account and auth complains
  // about the account, so the account comes before the credentials; an empty secret is refused
  // before the transport could answer "unsupported". For mark and move, a missing "to" or "ids" is
  // also found first, but with good arguments the built-in bodies answer although no auth was
  // given. The list ["1"] holds no usable id and counts as missing.
  const std::vector<Case> cases = {
      {R"({"cmd":"check_login","account":"nope",)" + auth + "}",
       R"({"ok":false,"error":"没有「nope」这个邮箱账号","code":"not_found"})"},
      {R"({"cmd":"check_login","account":"acc"})",
       R"({"ok":false,"error":"auth.kind 只能是 password 或 xoauth2","code":"input"})"},
      {R"({"cmd":"sync","account":"acc","auth":{"kind":"password","secret":""}})",
       R"({"ok":false,"error":"缺参数 secret","code":"input"})"},
      {R"({"cmd":"wait_inbox"})", R"({"ok":false,"error":"缺参数 account","code":"input"})"},
      {R"({"cmd":"check_login","account":"acc",)" + auth + "}",
       R"({"ok":false,"error":"这个版本的邮件模块还不能测试登录：收发信（IMAP/SMTP）的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"sync","account":"acc",)" + auth + "}",
       R"({"ok":false,"error":"这个版本的邮件模块还不能同步邮箱：收信（IMAP）的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"wait_inbox","account":"acc",)" + auth + "}",
       R"({"ok":false,"error":"这个版本的邮件模块还不能等新邮件：收信（IMAP）的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"mark","ids":[1]})",
       R"({"ok":false,"error":"这个版本的邮件模块还不能标记邮件：收信（IMAP）的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"move","ids":[1],"to":"archive"})",
       R"({"ok":false,"error":"这个版本的邮件模块还不能移动邮件：收信（IMAP）的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"read","id":1})",
       R"({"ok":false,"error":"这个版本的邮件模块还不能读信的正文：读信的部分还没装上","code":"unsupported"})"},
      {R"({"cmd":"move","ids":[1]})", R"({"ok":false,"error":"缺参数 to","code":"input"})"},
      {R"({"cmd":"move","to":"archive"})", R"({"ok":false,"error":"缺参数 ids","code":"input"})"},
      {R"({"cmd":"mark","ids":["1"]})", R"({"ok":false,"error":"缺参数 ids","code":"input"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_text(c.request), c.reply) << c.request;

  // What the bodies receive once plugged in.
  std::string seen;
  // Replaces this one function; the others keep their built-in bodies. The lambda refers to the
  // local `seen`, so it must not be called after this test.
  mail_transport().sync = [&](const MailAccount& a, const MailAuth& au, bool refresh,
                              bool inbox_only) -> MailResult<bj::object> {
    // std::to_string turns each bool into "1" or "0", so the text ends in two digits: refresh,
    // then inbox_only.
    seen = a.id + "|" + a.imap_host + "|" + au.user + "|" + au.secret + "|" + std::to_string(refresh) +
           std::to_string(inbox_only);
    return bj::object{{"new", bj::array()}, {"done", true}};
  };
  EXPECT_EQ(call_text(R"({"cmd":"sync","account":"acc","refresh":true,"inboxOnly":1,)" + auth + "}"),
            R"({"ok":true,"new":[],"done":true})");
  // The trailing "10" means refresh on and inbox_only off: "inboxOnly" was sent as the number 1,
  // and only a JSON true switches it on. The user is the account's address, because auth named
  // none.
  EXPECT_EQ(seen, "acc|imap.example.com|me@x.com|pw|10");

  // Gives back what the stop check says, so the replies show whether the caller's context and
  // check arrive unchanged.
  mail_transport().wait_inbox = [](const MailAccount&, const MailAuth&, std::uint64_t ctx,
                                   StopCheck stop) -> MailResult<InboxWait> {
    return InboxWait{!stop(ctx), stop(ctx) ? "stopped" : "idle"};
  };
  EXPECT_EQ(call_text(R"({"cmd":"wait_inbox","account":"acc",)" + auth + "}"),
            R"({"ok":true,"changed":true,"mode":"idle"})");
  // Context 7 is the one value for which this check says stop, so "stopped" proves that both were
  // handed through.
  EXPECT_EQ(
      mail_call(R"({"cmd":"wait_inbox","account":"acc",)" + auth + "}", 7, [](std::uint64_t ctx) { return ctx == 7; }),
      R"({"ok":true,"changed":false,"mode":"stopped"})");

  mail_transport().mark = [&](std::span<const std::int64_t> ids, std::optional<std::int64_t> color,
                              std::optional<bool> s, std::optional<bool> st,
                              const bj::object&) -> MailResult<bj::object> {
    seen.clear();
    for (auto id : ids) seen += std::to_string(id) + ",";
    // An optional bool has three states, and "unset" must stay apart from "off": leaving a mark
    // alone is not the same as clearing it.
    auto tri = [](std::optional<bool> b) { return b ? (*b ? "on" : "off") : "unset"; };
    seen += "|" + (color ? std::to_string(*color) : "none") + "|" + tri(s) + "|" + tri(st);
    return bj::object{};
  };
  // Of the ids only whole JSON numbers survive: "4" and 5.5 are dropped without an error, and -1
  // is kept. "star" is a string and not a bool, so it arrives as unset, while "seen" false arrives
  // as off.
  EXPECT_EQ(call_text(R"({"cmd":"mark","ids":[3,"4",5.5,-1],"seen":false,"star":"yes","color":2})"), R"({"ok":true})");
  EXPECT_EQ(seen, "3,-1,|2|off|unset");
}

}  // namespace
}  // namespace tovix::maillib
