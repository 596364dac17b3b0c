// Message summaries and the list, search, head and folders commands over a
// seeded store.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "maillib/messages.hpp"
#include "maillib/store.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Keeps the ids in reply order, so a comparison checks the sorting as well as the membership. A
// reply without "items" records a failure that prints the whole reply and yields an empty vector,
// because going on would dereference the end iterator.
std::vector<std::int64_t> ids_of(const bj::object& reply) {
  std::vector<std::int64_t> out;
  auto it = reply.find("items");
  EXPECT_TRUE(it != reply.end()) << json::write(reply);
  if (it == reply.end()) return out;
  for (const auto& item : it->value().as_array()) out.push_back(item.as_object().at("id").as_int64());
  return out;
}

// The lookup throws when the key is absent, so a reply without "more" fails the test instead of
// counting as false.
bool more_of(const bj::object& reply) { return reply.at("more").as_bool(); }

// Splices raw JSON members after the command, so args carries no braces and no leading comma.
// Passing "limit":0 sends {"cmd":"search","limit":0}, and an empty args sends the command alone.
// Raw text lets a case give a member the wrong type, such as "limit":"10".
bj::object list(std::string_view args) {
  std::string req = std::string(R"({"cmd":"search")") + (args.empty() ? "" : ",") + std::string(args) + "}";
  return expect_ok(call(req));
}

class MessagesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("a@x.com");
  }
};

TEST_F(MessagesTest, PageSizeAndOffset) {
  // One transaction around the 205 inserts saves a commit for each row.
  sql("BEGIN");
  std::vector<std::int64_t> newest_first;
  // The count sits just above the largest page of 200, so a request for 1000 rows still leaves
  // five behind and must report more.
  for (int i = 0; i < 205; ++i) {
    SeedMessage m;
    m.at = 1'700'000'000 + i;
    // Times rise by one second per message, so putting each id at the front leaves index 0 as the
    // newest, the order the list answers in.
    newest_first.insert(newest_first.begin(), add_message(m));
  }
  sql("COMMIT");
  struct Case {
    std::string args;
    std::size_t count;
    bool more;
    std::size_t first;  // index into newest_first
  };
  // The limit is held between 1 and 200, and one that is not an integer (2.5 or "10") falls back
  // to 50. A negative offset counts as 0. The end of the store is exact: offset 5 with limit 200
  // reaches row 205, so "more" is false, while offset 200 finds only the last five.
  const std::vector<Case> cases = {
      {"", 50, true, 0},
      {R"("limit":0)", 1, true, 0},
      {R"("limit":-5)", 1, true, 0},
      {R"("limit":1000)", 200, true, 0},
      {R"("limit":2.5)", 50, true, 0},
      {R"("limit":"10")", 50, true, 0},
      {R"("limit":10,"offset":20)", 10, true, 20},
      {R"("limit":10,"offset":-3)", 10, true, 0},
      {R"("limit":200,"offset":5)", 200, false, 5},
      {R"("limit":10,"offset":200)", 5, false, 200},
      {R"("limit":10,"offset":9999)", 0, false, 0},
  };
  for (const auto& c : cases) {
    auto reply = list(c.args);
    auto ids = ids_of(reply);
    // This must stop the test on a mismatch, since the loop below uses the size of ids to index
    // newest_first and a longer reply could run past its end.
    ASSERT_EQ(ids.size(), c.count) << c.args;
    EXPECT_EQ(more_of(reply), c.more) << c.args;
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], newest_first[c.first + i]) << c.args;
  }
}

TEST_F(MessagesTest, SameTimeOrdersByNewestId) {
  // The first two messages share a time, so only the id can order them and the larger one comes
  // first. The third is a second later and leads on time.
  SeedMessage m;
  auto first = add_message(m);
  auto second = add_message(m);
  m.at += 1;
  auto later = add_message(m);
  EXPECT_EQ(ids_of(list("")), (std::vector<std::int64_t>{later, second, first}));
}

TEST_F(MessagesTest, SearchTextIsLiteral) {
  // The sender is blanked so that the fixture's own sender text cannot match a query; a hit must
  // come from the subject under test.
  auto with_subject = [&](std::string subject) {
    SeedMessage m;
    m.sender = "";
    m.subject = std::move(subject);
    return add_message(m);
  };
  auto pct = with_subject("50%_off today");
  auto plain = with_subject("50 off");
  auto five = with_subject("500 off");
  auto quote = with_subject("Meet O'Brien \"now\"");
  auto slash = with_subject("path a\\b");
  auto under = with_subject("snake_case");
  auto upper = with_subject("HELLO WORLD");
  auto umlaut = with_subject("ärger");
  SeedMessage in_body;
  in_body.sender = "";
  in_body.subject = "nothing";
  in_body.body = "the invoice is attached";
  auto body = add_message(in_body);
  SeedMessage in_cc;
  in_cc.sender = "";
  in_cc.subject = "nothing";
  in_cc.cc = "boss@corp.example";
  auto cc = add_message(in_cc);

  struct Case {
    std::string q;
    std::vector<std::int64_t> ids;  // newest (largest id) first
  };
  // Wildcards match only themselves: "%" finds the one subject holding a percent sign, and "_"
  // finds "50%_off today" and "snake_case" but not "50 off". The body and the cc line are searched
  // too, which is why "invoice" and "boss@" hit messages whose subject is "nothing". A single
  // space is a real query, while an empty one filters nothing.
  const std::vector<Case> cases = {
      {"50%_off", {pct}},
      {"%", {pct}},
      {"_", {under, pct}},
      {"O'Brien \"now\"", {quote}},
      {"'; DROP TABLE messages; --", {}},
      {"a\\b", {slash}},
      {"hello world", {upper}},
      {"Ä", {}},  // LIKE folds ASCII letters only
      {"ärger", {umlaut}},
      {"invoice", {body}},
      {"boss@", {cc}},
      {" ", {body, upper, slash, quote, five, plain, pct}},
      {"", {cc, body, umlaut, upper, under, slash, quote, five, plain, pct}},
  };
  for (const auto& c : cases) {
    // The request is built as an object so that the writer escapes the quotes and backslashes in
    // q; pasted into JSON text they would break it.
    bj::object req;
    req["cmd"] = "search";
    req["q"] = c.q;
    req["limit"] = 100;
    auto ids = ids_of(expect_ok(call(req)));
    std::vector<std::int64_t> want = c.ids;
    // Sorting through reverse iterators gives descending ids, so a case may name its ids in any
    // order.
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(ids, want) << c.q;
  }
  // The ten seeded rows are still there after the query that contains a DROP TABLE statement,
  // which was matched as plain text.
  EXPECT_EQ(count("messages"), 10);
}

TEST_F(MessagesTest, FoldersRolesAndSentCopies) {
  add_account("b@x.com", "b@x.com");
  add_folder("a@x.com", "INBOX", "inbox");
  add_folder("a@x.com", "Work", "other");
  add_folder("a@x.com", "Junk", "junk");
  add_folder("a@x.com", "Deleted", "trash");
  add_folder("a@x.com", "Sent", "sent");
  add_folder("b@x.com", "INBOX", "inbox");
  // An empty Message-ID is the default, and it matters below: messages without one are not taken
  // for copies of each other.
  auto in = [&](std::string folder, std::string mid = "", std::string account = "a@x.com") {
    SeedMessage m;
    m.account = std::move(account);
    m.folder = std::move(folder);
    m.message_id = std::move(mid);
    return add_message(m);
  };
  auto inbox = in("INBOX");
  auto work = in("Work");
  auto junk = in("Junk");
  auto trash = in("Deleted");
  auto sent1 = in("Sent", "<s@x>");
  auto sent2 = in("Sent", "<s@x>");
  auto sent_no_id1 = in("Sent");
  auto sent_no_id2 = in("Sent");
  auto inbox_dup1 = in("INBOX", "<d@x>");
  auto inbox_dup2 = in("INBOX", "<d@x>");
  // No folder row is added for this name, so the message has no role to look up.
  auto unknown_folder = in("Archive/2020");
  auto other_account = in("INBOX", "", "b@x.com");
  (void)sent2;

  struct Case {
    std::string args;
    std::vector<std::int64_t> ids;
  };
  // Without a folder the list leaves out junk and trash and keeps one of the Sent copies sharing a
  // Message-ID, so nine of the twelve messages remain. Copies in INBOX both stay. A folder filter
  // matches a role or a name: "trash" and "Deleted" find the same message. "Archive/2020" finds
  // nothing because it has no folder row, though its message appears in the unfiltered list.
  const std::vector<Case> cases = {
      {"", {other_account, unknown_folder, inbox_dup2, inbox_dup1, sent_no_id2, sent_no_id1, sent1, work, inbox}},
      {R"("folder":"inbox")", {other_account, inbox_dup2, inbox_dup1, inbox}},
      {R"("folder":"INBOX","account":"a@x.com")", {inbox_dup2, inbox_dup1, inbox}},
      {R"("folder":"Work")", {work}},
      {R"("folder":"junk")", {junk}},
      {R"("folder":"Deleted")", {trash}},
      {R"("folder":"trash")", {trash}},
      {R"("folder":"sent")", {sent_no_id2, sent_no_id1, sent1}},
      {R"("folder":"Archive/2020")", {}},
      {R"("account":"b@x.com")", {other_account}},
      {R"("account":"nobody")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(list(c.args)), c.ids) << c.args;

  // The summary names the folder's role, "other" when it has no folder row.
  auto items = list(R"("account":"a@x.com","folder":"sent")").at("items").as_array();
  // Index 2 is sent1, the oldest of the three Sent rows and the copy that was kept.
  EXPECT_EQ(items[2].as_object().at("role"), "sent");
  // With a limit of 1 the only row is the account's newest, unknown_folder.
  auto all = list(R"("account":"a@x.com","limit":1)").at("items").as_array();
  EXPECT_EQ(all[0].as_object().at("role"), "other");
}

TEST_F(MessagesTest, FlagFiltersAndColours) {
  add_folder("a@x.com", "Junk", "junk");
  sql("INSERT INTO accounts VALUES ('c', 'c@x', 'i', 1, 's', 2)");
  auto with = [&](std::string flags, std::string mid = "", std::string folder = "INBOX") {
    SeedMessage m;
    m.flags = std::move(flags);
    m.message_id = std::move(mid);
    m.folder = std::move(folder);
    return add_message(m);
  };
  auto seen_star = with("\\SEEN \\flagged");
  auto seen = with("\\Seen");
  auto unseen = with("");
  auto lower_seen = with("\\seen");
  // Flag 9 is outside the colour range and is passed over, so 2 is the keyword's colour. The
  // colors table gives the same message 5, which sets the two sources against each other.
  auto nine_two = with("\\Seen $TovixFlag9 $TovixFlag2", "<c1@x>");
  auto local5 = with("\\Seen", "<c2@x>");
  auto kw3 = with("$tovixflag3");
  auto local3 = with("", "<c3@x>");
  auto junk_star = with("\\Flagged $TovixFlag4", "", "Junk");
  auto no_mid_local = with("", "");
  sql("INSERT INTO colors VALUES ('a@x.com', '<c1@x>', 5), ('a@x.com', '<c2@x>', 5), ('a@x.com', '<c3@x>', 3), "
      "('c', '<c3@x>', 6)");
  (void)no_mid_local;
  (void)junk_star;

  struct Case {
    std::string args;
    std::vector<std::int64_t> ids;
  };
  // A filter of 1 is not a boolean and is ignored, so "starred":1 lists everything outside junk.
  // Colour 0 asks for messages with any colour. A colour filter accepts a match from the keyword
  // or from the table, so nine_two answers to both 2 and 5.
  const std::vector<Case> cases = {
      {R"("starred":true)", {seen_star}},
      {R"("starred":1)", {no_mid_local, local3, kw3, local5, nine_two, lower_seen, unseen, seen, seen_star}},
      {R"("unseen":true)", {no_mid_local, local3, kw3, unseen}},
      {R"("color":0)", {local3, kw3, local5, nine_two}},
      {R"("color":3)", {local3, kw3}},
      {R"("color":2)", {nine_two}},
      {R"("color":5)", {local5, nine_two}},
      {R"("color":6)", {}},
      {R"("folder":"junk","starred":true,"color":4)", {junk_star}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(list(c.args)), c.ids) << c.args;

  auto summary = [&](std::int64_t id) {
    auto r = expect_ok(call(R"({"cmd":"head","id":)" + std::to_string(id) + "}"));
    return r.at("message").as_object();
  };
  // A summary shows one colour, and the keyword wins over the table: nine_two has 2 and 5 and
  // reads as 2. The table's colour shows only when no keyword gives one, as for local5.
  EXPECT_EQ(summary(nine_two).at("color"), 2);
  EXPECT_EQ(summary(local5).at("color"), 5);
  EXPECT_EQ(summary(seen).at("color"), 0);
  EXPECT_EQ(summary(kw3).at("color"), 0);  // the keyword reads case-sensitively
  EXPECT_EQ(summary(seen_star).at("seen"), true);
  EXPECT_EQ(summary(seen_star).at("star"), true);
  EXPECT_EQ(summary(unseen).at("seen"), false);

  auto folders = expect_ok(call(R"({"cmd":"folders","account":"a@x.com"})"));
  EXPECT_EQ(folders.at("starred"), 1);  // the junk one does not count
  // The three are nine_two, local5 and local3. Slot i of the array counts colour i + 1, so they
  // land in slots 1, 4 and 2; kw3 reads as colour 0 and is not counted, nor is the junk message
  // with colour 4.
  EXPECT_EQ(folders.at("flagged"), 3);
  EXPECT_EQ(json::write(folders.at("colors")), "[0,1,1,0,1,0,0]");
}

TEST_F(MessagesTest, TimeWindow) {
  auto at = [&](std::int64_t t) {
    SeedMessage m;
    m.at = t;
    return add_message(m);
  };
  auto t100 = at(100), t200 = at(200), t300 = at(300);
  // The window includes "since" and excludes "until". Bounds that are not integers are ignored:
  // were "200" and 2.5e2 read as numbers, the last case would keep only t200.
  EXPECT_EQ(ids_of(list(R"("since":200)")), (std::vector<std::int64_t>{t300, t200}));
  EXPECT_EQ(ids_of(list(R"("until":200)")), (std::vector<std::int64_t>{t100}));
  EXPECT_EQ(ids_of(list(R"("since":100,"until":300)")), (std::vector<std::int64_t>{t200, t100}));
  EXPECT_EQ(ids_of(list(R"("since":"200","until":2.5e2)")), (std::vector<std::int64_t>{t300, t200, t100}));
}

TEST_F(MessagesTest, SummaryObject) {
  add_folder("a@x.com", "INBOX", "inbox");
  // The sender's address is made a contact of the account, which is what turns knownSender true.
  sql("INSERT INTO contacts VALUES ('a@x.com', 'bob@example.com')");
  SeedMessage m;
  m.message_id = "<m1@x>";
  m.sender = "Bob <bob@example.com>";
  m.from_addr = "bob@example.com";
  m.to = "a@x.com";
  m.cc = "c@x.com";
  m.subject = "Re: 你好";
  m.at = 1700000123;
  m.flags = " \\Seen   $TovixFlag3 ";
  // The stored preview is cleaned on the way out: the entity becomes "&", the bracketed link goes,
  // the doubled spaces shrink to one and the unfinished tag at the end is cut, leaving "Hi&bye
  // now".
  m.snippet = "Hi&amp;bye  <https://x.example/a>  now <a hre";
  m.body = "text";
  auto id = add_message(m);
  sql(("UPDATE messages SET in_reply_to = '<p@x>' WHERE id = " + std::to_string(id)).c_str());
  // Comparing the written text pins the order of the keys and the type of each value, not just
  // their presence.
  EXPECT_EQ(json::write(call(R"({"cmd":"head","id":)" + std::to_string(id) + "}")),
            R"({"ok":true,"message":{"id":)" + std::to_string(id) +
                R"(,"account":"a@x.com","folder":"INBOX","role":"inbox","uid":1,"messageId":"<m1@x>",)"
                R"("inReplyTo":"<p@x>","from":"Bob <bob@example.com>","fromAddr":"bob@example.com",)"
                R"("to":"a@x.com","cc":"c@x.com","subject":"Re: 你好","at":1700000123,)"
                R"("flags":["\\Seen","$TovixFlag3"],"seen":true,"star":false,"color":3,"snippet":"Hi&bye now",)"
                R"("hasBody":true,"junk":false,"knownSender":true}})");
}

TEST_F(MessagesTest, HeadAndLoadMessageRow) {
  SeedMessage m;
  auto a = add_message(m);
  auto b = add_message(m);
  auto c = add_message(m);
  sql(("DELETE FROM messages WHERE id = " + std::to_string(b)).c_str());
  // A deleted id and one that was never used get the same answer.
  for (std::int64_t id : {b, std::int64_t(9999)})
    EXPECT_EQ(call_text(R"({"cmd":"head","id":)" + std::to_string(id) + "}"),
              R"({"ok":false,"error":"本地没有这封信","code":"not_found"})");
  {
    auto guard = lock_mail_db();
    std::vector<std::int64_t> ids = {c, 99, a, b};
    // Rows come back in the order the ids were asked for, and ids without a row are skipped: {c,
    // 99, a, b} gives c and then a.
    auto rows = load_message_row(**guard.db(), ids);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].at("id"), c);
    EXPECT_EQ((*rows)[1].at("id"), a);
  }
}

TEST_F(MessagesTest, AColumnOfTheWrongTypeFailsTheWholeList) {
  SeedMessage m;
  add_message(m);
  auto bad = add_message(m);
  // SQLite keeps text that does not convert to a number even in an integer column, so the update
  // succeeds and the type error appears only on reading. One such row fails the request, although
  // the other row is sound.
  sql(("UPDATE messages SET uid = 'abc' WHERE id = " + std::to_string(bad)).c_str());
  EXPECT_EQ(call_text(R"({"cmd":"list"})"),
            R"({"ok":false,"error":"本地邮件库出错：Invalid column type Text at index: 3, name: uid","code":"store"})");
}

TEST_F(MessagesTest, FolderList) {
  add_account("b@x.com", "b@x.com");
  // Rows go in out of order to show that the reply sorts by account and then by role: inbox, sent,
  // archive, junk, trash, other. A name in IMAP's modified UTF-7 is shown decoded, and "&A-", too
  // short to hold a character, is shown as stored.
  add_folder("a@x.com", "Other", "other");
  add_folder("a@x.com", "&V4NXPpCuTvY-", "junk");
  add_folder("a@x.com", "Trash", "trash");
  add_folder("a@x.com", "INBOX", "inbox");
  add_folder("a@x.com", "Sent", "sent");
  add_folder("a@x.com", "&A-", "archive");
  add_folder("b@x.com", "INBOX", "inbox");
  // INBOX gets three messages with one unread, and Trash gets one without the seen flag. The
  // starred total stays 1 because the flagged message in Trash is left out of it.
  for (auto [folder, flags] : std::vector<std::pair<std::string, std::string>>{
           {"INBOX", ""}, {"INBOX", "\\Seen"}, {"INBOX", "\\Seen \\Flagged"}, {"Trash", "\\Flagged"}}) {
    SeedMessage m;
    m.folder = folder;
    m.flags = flags;
    add_message(m);
  }
  EXPECT_EQ(call_text(R"({"cmd":"folders"})"),
            R"({"ok":true,"folders":[)"
            R"({"account":"a@x.com","show":"INBOX","name":"INBOX","role":"inbox","total":3,"unread":1},)"
            R"({"account":"a@x.com","show":"Sent","name":"Sent","role":"sent","total":0,"unread":0},)"
            R"({"account":"a@x.com","show":"&A-","name":"&A-","role":"archive","total":0,"unread":0},)"
            R"({"account":"a@x.com","show":"垃圾邮件","name":"&V4NXPpCuTvY-","role":"junk","total":0,"unread":0},)"
            R"({"account":"a@x.com","show":"Trash","name":"Trash","role":"trash","total":1,"unread":1},)"
            R"({"account":"a@x.com","show":"Other","name":"Other","role":"other","total":0,"unread":0},)"
            R"({"account":"b@x.com","show":"INBOX","name":"INBOX","role":"inbox","total":0,"unread":0}],)"
            R"("starred":1,"flagged":0,"colors":[0,0,0,0,0,0,0]})");
  EXPECT_EQ(expect_ok(call(R"({"cmd":"folders","account":"b@x.com"})")).at("folders").as_array().size(), 1u);

  // The synchronisation's reader: inbox first, then the other roles by name.
  auto guard = lock_mail_db();
  // The statement is declared after the guard and so is destroyed before the lock is released.
  auto stmt = (*guard.db())->prepare(folder_state_query);
  ASSERT_TRUE(stmt);
  stmt->bind(1, "a@x.com");
  auto states = read_folder_states(*stmt);
  ASSERT_TRUE(states);
  std::vector<std::string> roles;
  for (const auto& s : *states) roles.push_back(s.role);
  // The folder with role "other" is not among the states read, so five of the account's six
  // folders come back.
  EXPECT_EQ(roles, (std::vector<std::string>{"inbox", "archive", "junk", "sent", "trash"}));
}

}  // namespace
}  // namespace tovix::maillib
