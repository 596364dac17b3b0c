// Storing fetched headers: the row built from a FETCH record (addresses,
// bulk-mail marks, dates, snippets), the batch in one transaction, the
// contacts of Sent mail, and the moved-in marks.
#include <gtest/gtest.h>

#include <set>

#include "maillib/mime.hpp"
#include "store_fixture.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Section names in a FETCH record include the list of header fields, so the whole text serves as
// the name under which record() files the headers.
constexpr const char* kSection =
    "BODY[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES LIST-UNSUBSCRIBE PRECEDENCE "
    "CONTENT-TYPE CONTENT-TRANSFER-ENCODING)]";

// Callers give the header lines without the last line break, which is added here. The default
// internal date is 1,741,133,700 in Unix seconds, a value the date cases below expect.
FetchRecord record(std::int64_t uid, std::string headers, std::vector<std::string> flags = {},
                   std::string internal_date = "05-Mar-2025 08:15:00 +0800", std::string body = "") {
  FetchRecord r;
  r.uid = uid;
  r.flags = std::move(flags);
  r.internal_date = std::move(internal_date);
  r.sections.emplace_back(kSection, std::move(headers) + "\r\n");
  // Without a body there is no text section at all, as in a fetch that asked for headers alone.
  if (!body.empty()) r.sections.emplace_back("BODY[TEXT]<0>", std::move(body));
  return r;
}

TEST(HeaderRecord, BulkMarksAddressesAndFlags) {
  struct Case {
    std::string headers;
    std::vector<std::string> flags;
    std::string from_addr;
    std::string precedence;
    bool junk;
  };
  // One mark is enough for junk: a Precedence of bulk or list, a List-Unsubscribe header, an
  // automatic-looking sender or a junk flag. The near misses matter as much: "first-class",
  // "replies@" and "\Junked" must stay unmarked, while the case of a flag or address makes no
  // difference.
  const std::vector<Case> cases = {
      {"From: Ann <ann@x.com>", {}, "ann@x.com", "", false},
      {"From: Ann <ann@x.com>\r\nPrecedence: Bulk", {}, "ann@x.com", "bulk", true},
      {"From: Ann <ann@x.com>\r\nPrecedence: list", {}, "ann@x.com", "list", true},
      {"From: Ann <ann@x.com>\r\nPrecedence: first-class", {}, "ann@x.com", "first-class", false},
      {"From: Ann <ann@x.com>\r\nList-Unsubscribe: <mailto:u@x.com>", {}, "ann@x.com", "", true},
      {"From: Shop <No-Reply@Shop.COM>", {}, "no-reply@shop.com", "", true},
      {"From: newsletter-weekly@x.com", {}, "newsletter-weekly@x.com", "", true},
      {"From: notifications2@x.com", {}, "notifications2@x.com", "", true},
      {"From: replies@x.com", {}, "replies@x.com", "", false},
      {"From: Mail Delivery <MAILER-DAEMON@x.com>", {}, "mailer-daemon@x.com", "", true},
      {"From: Ann <ann@x.com>", {"\\Seen", "\\JUNK"}, "ann@x.com", "", true},
      {"From: Ann <ann@x.com>", {"$junk"}, "ann@x.com", "", true},
      {"From: Ann <ann@x.com>", {"\\Junked"}, "ann@x.com", "", false},
      {"From: nobody", {}, "", "", false},
      {"From: Ünal <ÜNAL@X.COM>", {}, "ünal@x.com", "", false},
      {"Subject: no sender", {}, "", "", false},
  };
  for (const auto& c : cases) {
    auto h = header_record(record(1, c.headers, c.flags), false);
    EXPECT_EQ(h.from_addr, c.from_addr) << c.headers;
    EXPECT_EQ(h.precedence, c.precedence) << c.headers;
    EXPECT_EQ(h.junk, c.junk) << c.headers;
    // The flags come out as the server sent them: "\JUNK" counts as a junk mark but keeps its
    // capitals.
    EXPECT_EQ(h.flags, c.flags) << c.headers;
  }
}

TEST(HeaderRecord, MessageDateFromTheHeaderTheInternalDateOrNow) {
  struct Case {
    std::string date_header;
    std::string internal_date;
    std::optional<std::int64_t> at;  // none: the current time
  };
  // The Date header is tried first, then the internal date, then the clock. 10:00 +0000, 18:00
  // +0800 and 05:00 EST are the same moment, 1,741,082,400. 31 February is refused and not carried
  // over into March, so that case takes the internal date.
  const std::vector<Case> cases = {
      {"Date: Tue, 4 Mar 2025 10:00:00 +0000", "05-Mar-2025 08:15:00 +0800", 1'741'082'400},
      {"Date: 4 Mar 2025 18:00:00 +0800", "", 1'741'082'400},
      {"Date: Tue, 04 Mar 2025 05:00:00 EST", "", 1'741'082'400},
      {"Date: not a date", "05-Mar-2025 08:15:00 +0800", 1'741'133'700},
      // the header's value is made canonical before it is read
      {"Date: Tue, 4 Mar 2025 10:00:00 +0000 trailing", "05-Mar-2025 08:15:00 +0800", 1'741'082'400},
      {"Date: Tue, 31 Feb 2025 10:00:00 +0000", "05-Mar-2025 08:15:00 +0800", 1'741'133'700},
      {"", " 5-Mar-2025 08:15:00 +0800 ", 1'741'133'700},  // a space-padded day
      {"", "05-Mar-2025 00:15:00 -0000", 1'741'133'700},
      {"", "05-Mrz-2025 08:15:00 +0800", std::nullopt},
      {"Date: garbage", "garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    auto h = header_record(record(1, "From: a@b.c\r\n" + c.date_header, {}, c.internal_date), false);
    if (c.at) {
      EXPECT_EQ(h.at, *c.at) << c.date_header << " | " << c.internal_date;
    } else {
      // The clock moves on between the two calls, so a few seconds of difference are allowed.
      EXPECT_LE(std::abs(h.at - mail_now()), 5) << c.date_header << " | " << c.internal_date;
    }
  }
}

TEST(HeaderRecord, SnippetOnlyForNewMail) {
  const std::string headers = "From: a@b.c\r\nSubject: Hi\r\nContent-Type: text/plain; charset=utf-8";
  // The line breaks and the run of three spaces each shrink to one space, and the break at the end
  // is dropped.
  auto fresh = header_record(record(1, headers, {}, "", "Hi Bob,\r\n\r\nSee   you soon.\r\n"), true);
  EXPECT_EQ(fresh.snippet, "Hi Bob, See you soon.");
  // The body is present here as well, so the empty snippet comes from the last argument, which
  // says that the mail isn't new.
  auto old = header_record(record(1, headers, {}, "", "Hi Bob,\r\n"), false);
  EXPECT_EQ(old.snippet, "");
  EXPECT_EQ(old.subject, "Hi");

  // Cut at 300 characters, not bytes; a preview cut inside a character still reads.
  std::string han;
  for (int i = 0; i < 400; ++i) han += "汉";
  // 400 characters of 3 bytes make 1200 bytes, and cutting the last byte leaves an incomplete
  // character at the end. The snippet holds the first 300 characters, which is 900 bytes.
  auto cut = header_record(record(1, headers, {}, "", han.substr(0, han.size() - 1)), true);
  EXPECT_EQ(cut.snippet, han.substr(0, 900));
}

class StoreHeadersTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("acc", "me@x.com");
  }
  std::set<std::string> contacts() {
    std::set<std::string> out;
    auto stmt = side().prepare("SELECT address FROM contacts WHERE account = 'acc'");
    while (stmt && *stmt->step()) out.insert(*stmt->text(0));
    return out;
  }
};

TEST_F(StoreHeadersTest, BatchCreatesRowsOnceAndReportsThem) {
  std::vector<FetchRecord> batch = {
      record(5, "From: Ann <ann@x.com>\r\nSubject: one\r\nMessage-ID: <1@x>", {"\\Seen", "\\Recent"}),
      record(6, "From: Bob <bob@x.com>\r\nSubject: two"),
  };
  // The result lists the ids of the rows that this call created, in the order of the batch.
  auto first = store_fetched_headers("acc", "INBOX", "inbox", batch, false);
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->size(), 2u);
  // The flags end up in one column, joined with spaces. The doubled backslashes are C++ escapes,
  // so the query compares with single ones.
  EXPECT_EQ(count("messages WHERE account = 'acc' AND folder = 'INBOX' AND uid = 5 AND flags = '\\Seen \\Recent' AND "
                  "message_id = '<1@x>' AND subject = 'one' AND sender = 'Ann <ann@x.com>' AND snippet = ''"),
            1);

  // Again with a changed record: ignored, not reported, the stored row unchanged.
  batch[0] = record(5, "From: Ann <ann@x.com>\r\nSubject: changed");
  batch.push_back(record(7, "From: Cy <cy@x.com>"));
  // UIDs 5 and 6 are stored already, so of the three records only 7 makes a row and is reported.
  auto second = store_fetched_headers("acc", "INBOX", "inbox", batch, false);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_GT(second->front(), first->back());
  EXPECT_EQ(count("messages WHERE subject = 'one'"), 1);
  EXPECT_EQ(count("messages"), 3);

  // An empty batch is a success with an empty result, so a caller with nothing fetched needs no
  // special case.
  auto none = store_fetched_headers("acc", "INBOX", "inbox", {}, true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(StoreHeadersTest, SentMailRecipientsBecomeContacts) {
  std::vector<FetchRecord> batch = {
      record(1, "From: me@x.com\r\nTo: Ann <ANN@x.com>, bob@y.org\r\nCc: Cy <cy@z.net>"),
      record(2, "From: me@x.com\r\nTo: dee@x.com"),
  };
  ASSERT_TRUE(store_fetched_headers("acc", "Sent", "inbox", batch, false));
  EXPECT_TRUE(contacts().empty());  // only the sent role counts
  // The messages are already stored by the call before, so this one adds no rows and still records
  // the recipients. Contacts therefore don't depend on a message being new.
  ASSERT_TRUE(store_fetched_headers("acc", "Sent", "sent", batch, false));
  EXPECT_EQ(contacts(), (std::set<std::string>{"ann@x.com", "bob@y.org", "cy@z.net", "dee@x.com"}));
}

TEST_F(StoreHeadersTest, AFailingRowRollsTheBatchBack) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.uid = 3 BEGIN SELECT RAISE(ABORT, 'no'); END");
  // UID 2 goes before the refused UID 3, so a count of 0 shows that rows accepted earlier in the
  // batch are taken back as well.
  std::vector<FetchRecord> batch = {record(2, "From: a@x.com"), record(3, "From: b@x.com"), record(4, "From: c@x.com")};
  auto r = store_fetched_headers("acc", "INBOX", "inbox", batch, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), "DB");
  EXPECT_EQ(count("messages"), 0);

  sql("DROP TRIGGER refuse");
  // Now the message itself is accepted and the contact is refused. Both belong to one transaction,
  // so the message must not stay without its recipient.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON contacts BEGIN SELECT RAISE(ABORT, 'no'); END");
  ASSERT_FALSE(store_fetched_headers("acc", "Sent", "sent", {record(9, "From: me@x.com\r\nTo: a@x.com")}, false));
  EXPECT_EQ(count("messages"), 0);
}

// A batch of several hundred records, UIDs given twice (in one statement's
// rows and across two statements') and UIDs already stored among them, as one
// call and as one call a record: the same rows, ids reported for the same
// UIDs in the same order, the same contacts and the same search index.
TEST_F(StoreHeadersTest, ABatchStoresWhatOneRecordAtATimeStores) {
  // The reference account has the same address as "acc", so the two differ in name alone and their
  // stored rows can be compared directly.
  add_account("ref", "me@x.com");
  std::vector<FetchRecord> batch;
  // The remainders mix encoded and plain names, 11 senders, 13 To addresses and Chinese and
  // English subjects. UIDs fall from 1000 to 351, so the order of the batch is the reverse of UID
  // order.
  for (int i = 0; i < 650; ++i) {
    std::string headers = "From: " + std::string(i % 3 == 0 ? "=?UTF-8?B?5byg5LiJ?=" : "Ann") + " <ann" +
                          std::to_string(i % 11) + "@x.com>\r\nTo: bob" + std::to_string(i % 13) +
                          "@y.org, Cy <cy@z.net>\r\nSubject: " + (i % 2 ? "周报 第" : "report ") + std::to_string(i) +
                          "\r\nDate: Mon, " + std::to_string(1 + i % 28) + " Jan 2024 10:00:00 +0800\r\nMessage-ID: <" +
                          std::to_string(i) + "@x>";
    // Every fourth record also has a Cc, drawn from five addresses, and a bulk-mail mark.
    if (i % 4 == 0) headers += "\r\nCc: dee" + std::to_string(i % 5) + "@w.com\r\nList-Unsubscribe: <mailto:u@x.com>";
    batch.push_back(record(1000 - i, headers, i % 2 ? std::vector<std::string>{"\\Seen"} : std::vector<std::string>{}));
  }
  // Record 10 takes UID 997 from record 3, and record 300 below takes 701 from record 299. The
  // later record of each pair must be ignored.
  batch[10].uid = batch[3].uid;     // twice within one statement's rows
  batch[300].uid = batch[299].uid;  // twice across two statements
  // Records 20 and 620 (UIDs 980 and 380) are stored beforehand in both accounts, so the two ways
  // of storing start from the same state.
  for (const char* account : {"acc", "ref"})
    for (int i : {20, 620}) ASSERT_TRUE(store_fetched_headers(account, "Sent", "sent", {batch[i]}, false));

  auto together = store_fetched_headers("acc", "Sent", "sent", batch, false);
  ASSERT_TRUE(together) << together.error().text;
  std::vector<std::int64_t> apart;
  for (const auto& r : batch) {
    auto one = store_fetched_headers("ref", "Sent", "sent", {r}, false);
    ASSERT_TRUE(one) << one.error().text;
    apart.insert(apart.end(), one->begin(), one->end());
  }

  // Row ids are shared by both accounts and so differ between them. Translating them to UIDs, in
  // the order reported, makes the two results comparable.
  auto uids_of = [&](const std::vector<std::int64_t>& ids) {
    std::vector<std::int64_t> uids;
    auto stmt = side().prepare("SELECT uid FROM messages WHERE id = ?");
    for (auto id : ids) {
      // The statement is reused, and SQLite accepts new bindings only after a reset.
      stmt->reset();
      stmt->bind(1, id);
      EXPECT_TRUE(*stmt->step());
      uids.push_back(*stmt->int64(0));
    }
    return uids;
  };
  // Four records create nothing: the two repeated UIDs and the two stored beforehand.
  EXPECT_EQ(together->size(), 650u - 4u);
  EXPECT_EQ(uids_of(*together), uids_of(apart));

  auto texts = [&](const char* query, const std::string& account) {
    std::vector<std::string> out;
    auto stmt = side().prepare(query);
    stmt->bind(1, account);
    while (*stmt->step()) out.push_back(*stmt->text(0));
    return out;
  };
  // quote() writes each value as an SQL literal, so NULL differs from an empty text and a comma
  // inside a value can't blur two columns. The id, account and folder are left out.
  const char* rows =
      "SELECT quote(uid) || ',' || quote(message_id) || ',' || quote(in_reply_to) || ',' || quote(refs) || ',' || "
      "quote(sender) || ',' || quote(from_addr) || ',' || quote(to_addrs) || ',' || quote(cc_addrs) || ',' || "
      "quote(subject) || ',' || quote(at) || ',' || quote(flags) || ',' || quote(snippet) || ',' || quote(has_body) "
      "|| ',' || quote(list_unsubscribe) || ',' || quote(precedence) || ',' || quote(junk) FROM messages WHERE "
      "account = ? ORDER BY uid";
  // The rows stored beforehand count here, so only the two repeated UIDs are missing: 648 rows.
  EXPECT_EQ(texts(rows, "acc").size(), 650u - 2u);
  EXPECT_EQ(texts(rows, "acc"), texts(rows, "ref"));
  const char* addresses = "SELECT address FROM contacts WHERE account = ? ORDER BY address";
  // 13 "bob" addresses from To, the one "cy" in every message and 5 "dee" addresses from Cc.
  EXPECT_EQ(texts(addresses, "acc").size(), 13u + 1u + 5u);
  EXPECT_EQ(texts(addresses, "acc"), texts(addresses, "ref"));

  // This is an FTS5 command in the form of an insert: it checks the index and makes the statement
  // fail if the check does.
  sql("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
  // The inner double quotes make each text one phrase, and with trigrams a phrase matches anywhere
  // in a word. "report 64" therefore finds 64 as well as 640 and 642.
  for (const char* q : {"\"周报 第6\"", "\"ann7@x\"", "\"cy@z.net\"", "\"dee3\"", "\"report 64\""}) {
    const std::string found = std::string(
                                  "SELECT group_concat(uid) FROM (SELECT m.uid FROM messages_fts JOIN messages m ON "
                                  "m.id = messages_fts.rowid WHERE messages_fts MATCH '") +
                              q + "' AND m.account = ? ORDER BY m.uid)";
    auto hits = texts(found.c_str(), "acc");
    // group_concat without GROUP BY returns one row however many messages match, so the comparison
    // is between two lists of UIDs.
    ASSERT_EQ(hits.size(), 1u) << q;
    EXPECT_EQ(hits, texts(found.c_str(), "ref")) << q;
  }
}

TEST_F(StoreHeadersTest, MovedInMarksAreClaimedOnce) {
  auto kept_new = add_message({.account = "acc", .message_id = "<new@x>"});
  auto moved_back = add_message({.account = "acc", .message_id = "<back@x>"});
  auto no_id = add_message({.account = "acc", .message_id = ""});
  // One mark names a stored message and the other is empty, like the Message-ID of the third
  // message. That pair must not count as a match.
  sql("INSERT INTO moved_in (account, message_id) VALUES ('acc', '<back@x>'), ('acc', '')");
  std::vector<std::int64_t> ids = {kept_new, moved_back, no_id};
  auto first = claim_moved_in("acc", ids);
  ASSERT_TRUE(first);
  // A marked message is left out of the result and its mark is deleted, while the others keep
  // their order.
  EXPECT_EQ(*first, (std::vector<std::int64_t>{kept_new, no_id}));
  EXPECT_EQ(count("moved_in WHERE message_id = '<back@x>'"), 0);
  EXPECT_EQ(count("moved_in WHERE message_id = ''"), 1);  // an empty Message-ID never matches
  auto again = claim_moved_in("acc", ids);
  ASSERT_TRUE(again);
  // The mark was used up by the first call, so the same ids now all come back, the moved one
  // included.
  EXPECT_EQ(again->size(), 3u);
}

}  // namespace
}  // namespace tovix::maillib
