// Drafts and the hold that keeps a maybe-sent draft from going out twice.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>

#include "core/json.hpp"
#include "maillib/drafts.hpp"
#include "maillib/transport.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Drives the draft commands and send against a store that holds one account, acc, and reads
// results back through the replies. A draft is written by draft_save, listed with its uncertain
// flag and removed by draft_delete. The send tests replace the transport's send function with a
// lambda that records the mail and returns a chosen outcome, so no mail leaves the process. A
// maybe-sent outcome on a stored draft sets a hold, which later sends of that draft run into
// before they reach the transport.
class DraftsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // draft_save refuses an unknown account, so the tests need this one in place first.
    add_account("acc", "me@x.com");
  }
  // args holds raw JSON members without a leading comma, which is added here only when there are
  // some, so save("") is a valid request. Returns the draft as the reply shows it.
  bj::object save(const std::string& args) {
    return expect_ok(call(R"({"cmd":"draft_save","account":"acc")" + (args.empty() ? "" : "," + args) + "}"))
        .at("draft")
        .as_object();
  }
  bj::array drafts(const std::string& account = "") {
    bj::object req;
    req["cmd"] = "draft_list";
    if (!account.empty()) req["account"] = account;
    return expect_ok(call(req)).at("drafts").as_array();
  }
};

TEST_F(DraftsTest, SaveReadsBackTheRow) {
  auto d =
      save(R"("to":" b@y.com ","cc":"c@y.com","subject":"Hi","body":"Line1\nLine2","replyTo":5,"tovixDrafted":true)");
  std::string id(d.at("id").as_string());
  EXPECT_TRUE(std::regex_match(id, std::regex("d[0-9]{19}"))) << id;
  auto now = std::int64_t(std::time(nullptr));
  EXPECT_LE(std::abs(d.at("updatedAt").as_int64() - now), 5);
  // The id and the time differ on each run and are copied from the reply; the rest must match
  // exactly, including the untrimmed spaces in "to".
  EXPECT_EQ(json::write(d), R"({"id":")" + id +
                                R"(","account":"acc","replyTo":5,"to":" b@y.com ","cc":"c@y.com",)"
                                R"("subject":"Hi","body":"Line1\nLine2","tovixDrafted":true,"updatedAt":)" +
                                std::to_string(d.at("updatedAt").as_int64()) + R"(,"uncertain":false})");

  struct Case {
    std::string args;
    std::string reply_to;
    bool drafted;
  };
  // Values are not converted: "5" and 5.5 give a null replyTo, and "true" and 1 do not set the
  // flag. A negative integer is kept, as no range is checked.
  const std::vector<Case> cases = {
      {R"("replyTo":"5","tovixDrafted":"true")", "null", false},
      {R"("replyTo":5.5,"tovixDrafted":1)", "null", false},
      {R"("replyTo":-7,"tovixDrafted":true)", "-7", true},
  };
  for (const auto& c : cases) {
    auto got = save(c.args);
    EXPECT_EQ(json::write(got.at("replyTo")), c.reply_to) << c.args;
    EXPECT_EQ(got.at("tovixDrafted").as_bool(), c.drafted) << c.args;
  }
}

TEST_F(DraftsTest, IdsAndRewrites) {
  std::set<std::string> ids;
  // These saves can all fall within one second, so the id cannot rest on the second alone.
  for (int i = 0; i < 20; ++i) ids.insert(std::string(save("").at("id").as_string()));
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(drafts().size(), 20u);

  auto first = save(R"("id":"mine","subject":"one","body":"b1")");
  // A save replaces the whole draft: the body left out here becomes empty instead of keeping "b1".
  auto second = save(R"("id":"mine","subject":"two")");
  EXPECT_EQ(second.at("subject"), "two");
  EXPECT_EQ(second.at("body"), "");
  EXPECT_GE(second.at("updatedAt").as_int64(), first.at("updatedAt").as_int64());
  EXPECT_EQ(count("drafts WHERE id = 'mine'"), 1);
}

TEST_F(DraftsTest, ListAndDelete) {
  add_account("other", "o@x.com");
  // Inserted directly to fix the update times at 100, 300 and 200, which the newest-first order is
  // checked against.
  sql("INSERT INTO drafts VALUES ('old', 'acc', NULL, '', '', 'old', '', 0, 100),"
      "('new', 'acc', NULL, '', '', 'new', '', 0, 300), ('theirs', 'other', NULL, '', '', 't', '', 0, 200)");
  auto ids = [](const bj::array& a) {
    std::vector<std::string> out;
    for (const auto& d : a) out.emplace_back(d.as_object().at("id").as_string());
    return out;
  };
  EXPECT_EQ(ids(drafts()), (std::vector<std::string>{"new", "theirs", "old"}));
  EXPECT_EQ(ids(drafts("acc")), (std::vector<std::string>{"new", "old"}));
  // Listing for an unknown account gives an empty list, whereas saving for one is a not_found
  // error.
  EXPECT_EQ(ids(drafts("nobody")), std::vector<std::string>{});

  struct Case {
    std::string request;
    std::string reply;
  };
  // Order matters: the first request removes "old", so the same request again reports deleted
  // false, still with ok true.
  const std::vector<Case> cases = {
      {R"({"cmd":"draft_delete","id":"old"})", R"({"ok":true,"deleted":true})"},
      {R"({"cmd":"draft_delete","id":"old"})", R"({"ok":true,"deleted":false})"},
      {R"({"cmd":"draft_delete","id":" "})", R"({"ok":false,"error":"缺参数 id","code":"input"})"},
      {R"({"cmd":"draft_save","account":"ghost"})",
       R"({"ok":false,"error":"没有「ghost」这个邮箱账号","code":"not_found"})"},
      {R"({"cmd":"draft_save"})", R"({"ok":false,"error":"缺参数 account","code":"input"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_text(c.request), c.reply) << c.request;
  EXPECT_EQ(ids(drafts()), (std::vector<std::string>{"new", "theirs"}));
}

TEST_F(DraftsTest, AMaybeSentDraftIsHeldAndNeverSentAgain) {
  TransportSwap swap;
  int sends = 0;
  OutgoingMail last;
  // The lambda captures this by reference, so assigning a new outcome later changes what the next
  // send returns without replacing the lambda.
  MailResult<bj::object> outcome = mail_failure(kind::smtp_maybe_sent, "connection lost after DATA");
  mail_transport().send = [&](const MailAccount& a, const OutgoingMail& m,
                              const MailAuth& au) -> MailResult<bj::object> {
    ++sends;
    last = m;
    EXPECT_EQ(a.id, "acc");
    EXPECT_EQ(au.user, "me@x.com");
    return outcome;
  };
  // The sentence is fixed: the transport's own detail, "connection lost after DATA", does not
  // appear in it.
  const std::string maybe_sent =
      R"({"ok":false,"error":"这封信可能已经发出去了：发信服务器收下了信，没等到它确认就断了。先去「已发送」里看一眼，没有再重发。","code":"maybe_sent"})";
  const std::string auth = R"("auth":{"kind":"password","secret":"pw"})";
  const std::string send = R"({"cmd":"send","account":"acc","draftId":"d1","to":"b@y","subject":"s",)" + auth + "}";

  // The draft must be stored before the send, because a maybe-sent mail sets a hold only on a
  // draft that exists.
  save(R"("id":"d1","to":"b@y","subject":"s")");
  EXPECT_EQ(call_text(send), maybe_sent);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(last.draft_id, "d1");
  EXPECT_EQ(drafts().at(0).as_object().at("uncertain"), true);

  // Held: refused before the credentials are even read, without sending.
  EXPECT_EQ(call_text(R"({"cmd":"send","account":"acc","draftId":"d1"})"), maybe_sent);
  EXPECT_EQ(call_text(send), maybe_sent);
  EXPECT_EQ(sends, 1);
  // Saving it again keeps the hold; only deleting the draft ends it.
  EXPECT_EQ(save(R"("id":"d1","subject":"again")").at("uncertain"), true);
  EXPECT_EQ(call_text(R"({"cmd":"draft_delete","id":"d1"})"), R"({"ok":true,"deleted":true})");
  // The same id starts without a hold, so deleting the draft removed the hold along with it.
  EXPECT_EQ(save(R"("id":"d1")").at("uncertain"), false);
  outcome = bj::object{{"sent", true}};
  EXPECT_EQ(call_text(send), R"({"ok":true,"sent":true})");
  // Two in total: the first maybe-sent attempt and this one. The refused attempts in between never
  // reached the transport.
  EXPECT_EQ(sends, 2);

  // A maybe-sent mail that names no stored draft holds nothing; other
  // failures hold nothing either.
  outcome = mail_failure(kind::smtp_maybe_sent, "lost");
  EXPECT_EQ(call_text(R"({"cmd":"send","account":"acc","draftId":"ghost",)" + auth + "}"), maybe_sent);
  outcome = mail_failure(kind::smtp_recipients_refused, "bad@y");
  EXPECT_EQ(
      call_text(send),
      R"({"ok":false,"error":"收件人地址被邮箱服务器拒了，这封信谁都没发出去：bad@y。改掉这个地址再发","code":"rejected"})");
  // Zero also covers d1: its early hold is gone, and the refused recipient did not set a new one.
  EXPECT_EQ(count("draft_holds"), 0);
}

TEST_F(DraftsTest, SendPreparesTheOutgoingMail) {
  TransportSwap swap;
  OutgoingMail last;
  mail_transport().send = [&](const MailAccount&, const OutgoingMail& m, const MailAuth&) -> MailResult<bj::object> {
    last = m;
    return bj::object{};
  };
  const std::string auth = R"("auth":{"kind":"password","secret":"pw"})";
  // An explicit empty publicUrl is passed on as empty. It is not the same as a missing or unusable
  // one, which gets the built-in default.
  expect_ok(call(R"({"cmd":"send","account":"acc","to":"b@y","cc":"c@y","subject":"S","body":"B","replyTo":9,)"
                 R"("tovixDrafted":true,"publicUrl":"",)" +
                 auth + "}"));
  EXPECT_EQ(last.to, "b@y");
  EXPECT_EQ(last.cc, "c@y");
  EXPECT_EQ(last.subject, "S");
  EXPECT_EQ(last.body, "B");
  EXPECT_EQ(last.reply_to, 9);
  EXPECT_TRUE(last.tovix_drafted);
  EXPECT_EQ(last.public_url, "");
  EXPECT_EQ(last.draft_id, "");
  // No recipient is given and the mail still reaches the transport, so this command does not check
  // for one. The string "9" is no integer and leaves reply_to unset, and the number 5 is no text,
  // so the default URL is used.
  expect_ok(call(R"({"cmd":"send","account":"acc","replyTo":"9","publicUrl":5,)" + auth + "}"));
  EXPECT_EQ(last.reply_to, std::nullopt);
  EXPECT_EQ(last.public_url, TOVIX_MAIL_PUBLIC_URL_FOR_TESTS);

  EXPECT_EQ(call_text(R"({"cmd":"send","account":"ghost",)" + auth + "}"),
            R"({"ok":false,"error":"没有「ghost」这个邮箱账号","code":"not_found"})");
  // The account exists here, so the refusal comes from the missing auth object.
  EXPECT_EQ(call_text(R"({"cmd":"send","account":"acc"})"),
            R"({"ok":false,"error":"auth.kind 只能是 password 或 xoauth2","code":"input"})");
}

}  // namespace
}  // namespace tovix::maillib
