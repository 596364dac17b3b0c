// Recording the addresses the user writes to.
#include <gtest/gtest.h>

#include <set>

#include "maillib/store.hpp"
#include "store_fixture.hpp"
#include "sync/contacts.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Tests write through the library's own connection with add() and read back over the side
// connection with contacts(), so they see what was really committed. The second account is there
// to show entries that land in the wrong place.
class ContactsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("acc", "me@x.com");
    add_account("other", "me@y.com");
  }
  // The guard stays in scope until add_contacts has returned, so the lock covers the whole write.
  // No transaction is opened here, which the test of a failing insert relies on.
  MailStatus add(std::string_view account, std::string_view text) {
    auto guard = lock_mail_db();
    auto db = TOVIX_TRY(guard.db());
    return add_contacts(*db, account, text);
  }
  std::set<std::string> contacts(const std::string& account) {
    std::set<std::string> out;
    auto stmt = side().prepare("SELECT address FROM contacts WHERE account = ?");
    EXPECT_TRUE(stmt.has_value());
    stmt->bind(1, account);
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row.has_value());
      // A failed step ends the loop after its expectation has been recorded, where going on could
      // repeat the error without end.
      if (!row || !*row) break;
      out.insert(*stmt->text(0));
    }
    return out;
  }
};

TEST_F(ContactsTest, RecordsTheAddressesOfAList) {
  struct Case {
    std::string text;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"Bob <Bob@Example.com>, carol@y.org", {"bob@example.com", "carol@y.org"}},
      // the joined "to, cc" of a message without Cc, and stray separators
      {"dave@z.net, ", {"dave@z.net"}},
      {" , ,erin@z.net , , ", {"erin@z.net"}},
      {"\"Ünal\" <ÜNAL@Örnek.COM>", {"ünal@örnek.com"}},
      {"a@b.c, A@B.C", {"a@b.c"}},
      {"undisclosed-recipients:;", {}},
      {"just a name", {}},
      {"", {}},
      {", ", {}},
      // a group keeps its members
      {"Team: f@g.h, i@j.k;", {"f@g.h", "i@j.k"}},
  };
  for (const auto& c : cases) {
    // Emptying the table before each case makes the wanted set the exact content and not a part of
    // what earlier cases left.
    sql("DELETE FROM contacts");
    auto r = add("acc", c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().text;
    EXPECT_EQ(contacts("acc"), c.want) << c.text;
    EXPECT_TRUE(contacts("other").empty()) << c.text;
  }
}

TEST_F(ContactsTest, LaterMailFromAContactIsFromAKnownSender) {
  // The message is stored before its sender becomes a contact. The same id later answers true, so
  // knownSender follows the contacts at the time of the request.
  auto id = add_message({.account = "acc", .sender = "Bob <bob@example.com>", .from_addr = "bob@example.com"});
  auto known = [&] {
    return expect_ok(call(R"({"cmd":"head","id":)" + std::to_string(id) + "}"))
        .at("message")
        .as_object()
        .at("knownSender")
        .as_bool();
  };
  EXPECT_FALSE(known());
  ASSERT_TRUE(add("acc", "BOB@example.COM").has_value());
  ASSERT_TRUE(add("acc", "bob@example.com").has_value());  // again: ignored
  EXPECT_TRUE(known());
  EXPECT_EQ(count("contacts WHERE account = 'acc'"), 1);
}

TEST_F(ContactsTest, AFailingInsertEndsWithAStoreError) {
  sql("CREATE TRIGGER no_second BEFORE INSERT ON contacts WHEN NEW.address = 'b@x.com' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = add("acc", "a@x.com, b@x.com, c@x.com");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_kind(r.error()), "DB");
  EXPECT_NE(r.error().text.find("refused"), std::string::npos) << r.error().text;
  // without a transaction of the caller's, the one before it stays
  EXPECT_EQ(contacts("acc"), (std::set<std::string>{"a@x.com"}));
}

}  // namespace
}  // namespace tovix::maillib
