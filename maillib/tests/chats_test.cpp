// Local chat transcripts: save, load, drop, list and search.
#include <gtest/gtest.h>

#include <limits>

#include "core/json.hpp"
#include "lib/utext.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Sends JSON requests to the chat commands and compares the whole reply text, so key order and
// number form matter as much as values. Conversations enter the store by chat_save, which stamps
// the time itself, or by put, which writes a row directly so that a test can choose the time or
// store text that chat_save would refuse. Listing and searching order by that time, so tests that
// compare order use put.
class ChatsTest : public StoreTest {
 protected:
  // A conversation written as the store holds it, with a chosen save time.
  void put(const std::string& chat, const std::string& rows, double saved_at, const std::string& project = "p") {
    // The seq column is fixed at 0 and the rows go in as raw, unparsed text. A failed ASSERT
    // leaves only this helper, so the calling test still runs on.
    auto stmt = side().prepare("INSERT OR REPLACE INTO local_chats VALUES (?, ?, ?, 0, ?)");
    ASSERT_TRUE(stmt);
    auto r = stmt->bind(1, chat).bind(2, project).bind(3, rows).bind(4, saved_at).run();
    ASSERT_TRUE(r) << r.error().text;
  }
  // args is spliced in as raw JSON members. It needs at least one, or the comma before it makes
  // the request invalid.
  std::string search(const std::string& args) { return call_text(R"({"cmd":"chat_search",)" + args + "}"); }
};

TEST_F(ChatsTest, SaveAndLoad) {
  const std::string rows = R"([{"role":"user","content":"你好","z":1,"a":[1,{"b":null}]},"plain",3.5,{}])";
  struct Case {
    std::string seq_arg;
    std::int64_t seq;
  };
  // Only a JSON integer counts as seq: 3.5, "4" and a missing seq are saved as 0, while -2 is
  // kept. Every case overwrites c1, so a lower seq may replace a higher one.
  for (const auto& c : std::vector<Case>{
           {R"("seq":3)", 3}, {R"("seq":3.5)", 0}, {R"("seq":"4")", 0}, {R"("seq":-2)", -2}, {R"("x":1)", 0}}) {
    EXPECT_EQ(call_text(R"({"cmd":"chat_save","chat":"c1","project":"p","rows":)" + rows + "," + c.seq_arg + "}"),
              R"({"ok":true})");
    EXPECT_EQ(call_text(R"({"cmd":"chat_load","chat":"c1"})"),
              R"({"ok":true,"rows":)" + rows + R"(,"seq":)" + std::to_string(c.seq) + "}")
        << c.seq_arg;
  }
  EXPECT_EQ(count("local_chats"), 1);

  struct Bad {
    std::string request;
    std::string error;
  };
  // The first request lacks chat and project too, yet the error names rows, so rows is checked
  // first. A project of 7 is treated like an empty one.
  const std::vector<Bad> bad = {
      {R"({"cmd":"chat_save","rows":{"a":1}})", "缺参数 rows"},
      {R"({"cmd":"chat_save","chat":"c","project":"p","rows":"[]"})", "缺参数 rows"},
      {R"({"cmd":"chat_save","chat":"c","project":"p"})", "缺参数 rows"},
      {R"({"cmd":"chat_save","chat":"c","project":"","rows":[]})", "缺参数 chat / project"},
      {R"({"cmd":"chat_save","project":"p","rows":[]})", "缺参数 chat / project"},
      {R"({"cmd":"chat_save","chat":"c","project":7,"rows":[]})", "缺参数 chat / project"},
  };
  for (const auto& b : bad)
    EXPECT_EQ(call_text(b.request), R"({"ok":false,"error":")" + b.error + R"(","code":"input"})") << b.request;
  // Blanks pass here: just the empty string counts as missing, unlike the id of draft_delete.
  EXPECT_EQ(call_text(R"({"cmd":"chat_save","chat":"  ","project":" ","rows":[]})"), R"({"ok":true})");

  for (const char* req : {R"({"cmd":"chat_load","chat":"never"})", R"({"cmd":"chat_load"})"})
    EXPECT_EQ(call_text(req), R"({"ok":true,"rows":[],"seq":0})") << req;
  // Stored text that does not parse loads as an empty conversation instead of failing.
  put("broken", "not json", 1);
  EXPECT_EQ(call_text(R"({"cmd":"chat_load","chat":"broken"})"), R"({"ok":true,"rows":[],"seq":0})");
}

TEST_F(ChatsTest, ListDropAndReplace) {
  expect_ok(call(R"({"cmd":"chat_save","chat":"c","project":"p1","rows":[],"seq":1})"));
  // The second save moves c to p2 rather than adding a row, so the project is not part of the key.
  expect_ok(call(R"({"cmd":"chat_save","chat":"c","project":"p2","rows":[],"seq":2})"));
  auto list = expect_ok(call(R"({"cmd":"chat_list"})")).at("chats").as_array();
  ASSERT_EQ(list.size(), 1u);
  auto saved_at = list[0].as_object().at("saved_at");
  ASSERT_TRUE(saved_at.is_double());
  EXPECT_EQ(json::write(list[0]),
            R"({"chat":"c","project":"p2","seq":2,"saved_at":)" + json::format_double(saved_at.as_double()) + "}");
  // saved_at is the last member, so ".0}" shows a time in whole seconds that is still written as a
  // floating number.
  EXPECT_NE(json::write(list[0]).find(".0}"), std::string::npos);

  sql("DELETE FROM local_chats");
  put("old", "[]", 1700000000);
  put("new", "[]", 1700000500);
  // Infinity sorts as the newest time, but JSON cannot express it, so the reply shows null.
  put("inf", "[]", std::numeric_limits<double>::infinity());
  sql("INSERT INTO local_chats VALUES ('int', 'p', '[]', 4, 1700000100)");
  EXPECT_EQ(call_text(R"({"cmd":"chat_list"})"),
            R"({"ok":true,"chats":[{"chat":"inf","project":"p","seq":0,"saved_at":null},)"
            R"({"chat":"new","project":"p","seq":0,"saved_at":1700000500.0},)"
            R"({"chat":"int","project":"p","seq":4,"saved_at":1700000100.0},)"
            R"({"chat":"old","project":"p","seq":0,"saved_at":1700000000.0}]})");

  // Dropping can be repeated: a name already gone, never stored or empty still answers ok.
  for (const char* chat : {"new", "new", "never", ""})
    EXPECT_EQ(call_text(R"({"cmd":"chat_drop","chat":")" + std::string(chat) + R"("})"), R"({"ok":true})");
  EXPECT_EQ(count("local_chats"), 3);
}

TEST_F(ChatsTest, SearchWhatAndWhere) {
  // Newest conversation first; within one, latest entry first, three at most.
  put("c-old", R"([{"role":"assistant","content":"the Needle is here","seq":1,"at":10}])", 100);
  put("c-five", R"([
      {"role":"assistant","content":"needle 1","seq":1},
      {"role":"assistant","content":"needle 2","seq":2},
      {"role":"assistant","content":"needle 3","seq":3},
      {"role":"assistant","content":"needle 4","seq":4},
      {"role":"assistant","content":"needle 5","seq":5,"at":"t5"}])",
      200);
  // A user entry counts only with kind steer, and a steer entry needs no role. The capitalised
  // role, the array content and the bare values are passed over. The save time ties with c-five,
  // and this conversation is listed first.
  put("c-roles", R"([
      {"role":"user","content":"needle from the user"},
      {"role":"user","kind":"steer","content":"steer needle","seq":"s"},
      {"kind":"steer","content":"needle without a role"},
      {"role":"Assistant","content":"needle in capitals"},
      {"role":"assistant","content":["needle"]},
      "needle", 5])",
      200);
  // These two are the newest, yet unparsable text and JSON that is no array add no hits and do not
  // stop the search.
  put("c-broken", "needle", 300);
  put("c-object", R"({"role":"assistant","content":"needle"})", 300);

  const std::string every_hit =
      R"([{"chat":"c-roles","project":"p","seq":null,"role":null,"at":null,"snippet":"needle without a role"},)"
      R"({"chat":"c-roles","project":"p","seq":"s","role":"user","at":null,"snippet":"steer needle"},)"
      R"({"chat":"c-five","project":"p","seq":5,"role":"assistant","at":"t5","snippet":"needle 5"},)"
      R"({"chat":"c-five","project":"p","seq":4,"role":"assistant","at":null,"snippet":"needle 4"},)"
      R"({"chat":"c-five","project":"p","seq":3,"role":"assistant","at":null,"snippet":"needle 3"},)"
      R"({"chat":"c-old","project":"p","seq":1,"role":"assistant","at":10,"snippet":"the Needle is here"}])";
  struct Case {
    std::string args;
    std::string hits;
  };
  // The limit counts hits, not conversations, so 2 stops inside c-roles. Zero means none, while -1
  // and "3" fall back to a default that lets all six hits through. "needle 2" brings back an entry
  // hidden by the cap of three, because the cap counts matches, not entries looked at. "%" is
  // plain text, not a wildcard.
  const std::vector<Case> cases = {
      {R"("q":"  NEEDLE  ","limit":2)",
       R"([{"chat":"c-roles","project":"p","seq":null,"role":null,"at":null,"snippet":"needle without a role"},)"
       R"({"chat":"c-roles","project":"p","seq":"s","role":"user","at":null,"snippet":"steer needle"}])"},
      {R"("q":"needle","limit":1)",
       R"([{"chat":"c-roles","project":"p","seq":null,"role":null,"at":null,"snippet":"needle without a role"}])"},
      {R"("q":"needle","limit":0)", "[]"},
      {R"("q":"needle","limit":-1)", every_hit},
      {R"("q":"needle","limit":"3")", every_hit},
      {R"("q":"needle 2")",
       R"([{"chat":"c-five","project":"p","seq":2,"role":"assistant","at":null,"snippet":"needle 2"}])"},
      {R"("q":"from the user")", "[]"},
      {R"("q":"%")", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.args), R"({"ok":true,"hits":)" + c.hits + "}") << c.args;
}

TEST_F(ChatsTest, SearchSnippetWindow) {
  // Content of 200 characters; the word sits at the given character index.
  auto content_with_word_at = [](int k) {
    std::string s;
    for (int i = 0; i < 200 - 4; ++i) {
      if (i == k) s += "WORD";
      s += (i % 10 == 9) ? "字" : "a";
    }
    if (k >= 196) s += "WORD";
    return s;
  };
  auto chars = [](const std::string& s, std::size_t from, std::size_t to) {
    return utext::encode(utext::decode(s), from, to);
  };
  // The window keeps 40 characters on either side. At 40 it starts at 0 with no mark; at 41 it
  // starts at 1 and gets one. At 156 it ends at 156 + 4 + 40 = 200, the exact end, so no mark
  // follows; at 150 it ends at 194 and one does.
  for (int k : {50, 40, 41, 150, 156, 196, 0}) {
    std::string content = content_with_word_at(k);
    sql("DELETE FROM local_chats");
    bj::object rows_entry{{"role", "assistant"}, {"content", content}};
    put("c", json::write(bj::array{rows_entry}), 1);
    std::size_t from = k > 40 ? std::size_t(k - 40) : 0;
    std::size_t to = std::min<std::size_t>(std::size_t(k) + 4 + 40, 200);
    std::string want = (k > 40 ? "…" : "") + chars(content, from, to) + (k + 4 + 40 < 200 ? "…" : "");
    auto reply = expect_ok(call(R"({"cmd":"chat_search","q":"word"})"));
    ASSERT_EQ(reply.at("hits").as_array().size(), 1u) << k;
    EXPECT_EQ(reply.at("hits").as_array()[0].as_object().at("snippet").as_string(), want) << k;
  }

  put("ws", R"([{"role":"assistant","content":"  before\n\n\tthe   word\u3000after  "}])", 2);
  EXPECT_EQ(expect_ok(call(R"({"cmd":"chat_search","q":"WORD","limit":1})"))
                .at("hits")
                .as_array()[0]
                .as_object()
                .at("snippet"),
            "before the word after");
}

TEST_F(ChatsTest, SearchLowersEachCharacterOnItsOwn) {
  put("c", R"([{"role":"assistant","content":"Über İstanbul ΣΟΦΙΑ"}])", 1);
  struct Case {
    std::string q;
    bool found;
  };
  // İ counts as a single i in the searched text, so istanbul matches. Full lowering of that letter
  // gives i plus a combining dot, which a single i does not match.
  for (const auto& c : std::vector<Case>{{"über", true},
                                         {"ÜBER", true},
                                         {"σοφια", true},
                                         {"ΣΟΦΙΑ", true},
                                         {"stanbul", true},
                                         {"İstanbul", false},
                                         {"istanbul", true}})
    EXPECT_EQ(search(R"("q":")" + c.q + R"(")") != R"({"ok":true,"hits":[]})", c.found) << c.q;
}

}  // namespace
}  // namespace tovix::maillib
