// The JSON entry: request shapes, the error table, argument readers, the crash
// guard and the connection lock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <thread>

#include "core/json.hpp"
#include "lib/utext.hpp"
#include "maillib/accounts.hpp"
#include "maillib/args.hpp"
#include "maillib/mail.hpp"
#include "maillib/store.hpp"
#include "maillib/transport.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Checks the path from request text to reply text: parsing, choosing the command, reading
// arguments, turning errors into codes and sentences, and answering when a command throws. Two
// tests feed a batch of lines to the tool, where the requests share one process and thus one store
// state, so line order matters. The rest run in this process, calling the readers and the error
// table directly or going through the store fixture. This reply serves both for text that does not
// parse and for valid JSON that is no object.
constexpr std::string_view not_object = R"({"ok":false,"error":"请求不是一个 JSON 对象","code":"input"})";
constexpr std::string_view not_open =
    R"({"ok":false,"error":"本地邮件库出错：还没打开本地邮件库（先 open）","code":"store"})";

// A fresh process (the tool) has no store open: the requests that need none
// answer, every other one says the store is not open.
TEST(EntryTest, RequestsBeforeOpenInAFreshProcess) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // Arguments are checked before the store: head with "7" or 7.0 is refused for its id, while the
  // valid id in the next list gets as far as the closed store. Command names are case sensitive,
  // and one that is not a string is reported as empty. Unknown members are ignored, and a blank
  // query answers without a store.
  const std::vector<Case> cases = {
      {"[]", std::string(not_object)},
      {"42", std::string(not_object)},
      {"\"text\"", std::string(not_object)},
      {"{", std::string(not_object)},
      {"{\"cmd\":\"version\"} x", std::string(not_object)},
      {"{\"cmd\":\"\xff\"}", std::string(not_object)},
      {"{}", R"({"ok":false,"error":"不认识的命令「」","code":"input"})"},
      {R"({"cmd":7})", R"({"ok":false,"error":"不认识的命令「」","code":"input"})"},
      {R"({"cmd":"Version"})", R"({"ok":false,"error":"不认识的命令「Version」","code":"input"})"},
      {R"({"cmd":"list; DROP TABLE accounts"})",
       R"({"ok":false,"error":"不认识的命令「list; DROP TABLE accounts」","code":"input"})"},
      {R"({"cmd":"version","extra":[1,2]})", R"({"ok":true,"src":"tovix-mail-src:dev"})"},
      {R"({"cmd":"head","id":"7"})", R"({"ok":false,"error":"缺参数 id","code":"input"})"},
      {R"({"cmd":"head","id":7.0})", R"({"ok":false,"error":"缺参数 id","code":"input"})"},
      {R"({"cmd":"open","dir":"   "})", R"({"ok":false,"error":"缺参数 dir","code":"input"})"},
      {R"({"cmd":"chat_search","q":"   "})", R"({"ok":true,"hits":[]})"},
  };
  // Each request carries enough to pass the argument checks made before the store is needed. That
  // send gets here without auth shows that its credentials are looked at later.
  const std::vector<std::string> store_commands = {
      R"({"cmd":"accounts"})",
      R"({"cmd":"account_upsert","address":"a@qq.com"})",
      R"({"cmd":"account_remove","account":"a"})",
      R"({"cmd":"check_login","account":"a"})",
      R"({"cmd":"sync","account":"a"})",
      R"({"cmd":"wait_inbox","account":"a"})",
      R"({"cmd":"list"})",
      R"({"cmd":"search","q":"x"})",
      R"({"cmd":"head","id":7})",
      R"({"cmd":"read","id":1})",
      R"({"cmd":"folders"})",
      R"({"cmd":"send","account":"a"})",
      R"({"cmd":"draft_save","account":"a"})",
      R"({"cmd":"draft_list"})",
      R"({"cmd":"draft_delete","id":"d1"})",
      R"({"cmd":"judge_queue","items":[]})",
      R"({"cmd":"judge_pending"})",
      R"({"cmd":"judge_save"})",
      R"({"cmd":"judgements"})",
      R"({"cmd":"chat_save","chat":"c","project":"p","rows":[]})",
      R"({"cmd":"chat_load","chat":"c"})",
      R"({"cmd":"chat_drop","chat":"c"})",
      R"({"cmd":"chat_list"})",
      R"({"cmd":"chat_search","q":"x"})",
      R"({"cmd":"clear"})",
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.request);
  // One process answers all the lines, so none of the cases above may open a store, or the replies
  // expected here would change.
  lines.insert(lines.end(), store_commands.begin(), store_commands.end());
  auto replies = run_tool(lines);
  ASSERT_EQ(replies.size(), lines.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].request;
  // Replies come in request order, so those for the store commands begin right after the cases.
  for (std::size_t i = 0; i < store_commands.size(); ++i)
    EXPECT_EQ(replies[cases.size() + i], not_open) << store_commands[i];
}

TEST(EntryTest, HugeAndOddValues) {
  TempDir dir;
  // Must go first: the chat, list and head requests after it use the store it opens.
  bj::object open{{"cmd", "open"}, {"dir", dir.path.string()}};
  std::string big_rows =
      R"({"cmd":"chat_save","chat":"big","project":"p","rows":[")" + std::string(2'000'000, 'y') + R"("]})";
  // Nesting of 100 arrays is accepted and 200 is refused, so the parser's depth limit lies between
  // the two.
  std::string deep_ok = R"({"cmd":"version","a":)" + std::string(100, '[') + std::string(100, ']') + "}";
  std::string deep_bad = R"({"cmd":"version","a":)" + std::string(200, '[') + std::string(200, ']') + "}";
  struct Case {
    std::string request;
    std::string reply;  // empty: not checked
  };
  // Numbers too large for a double do not fail the list command. An id beyond 64 bits counts as
  // missing, whereas the lowest 64-bit value is a valid id that matches no mail. A lone surrogate
  // makes the whole request invalid, but an escaped NUL is ordinary text. The 100000 brackets must
  // be refused without using up the stack.
  const std::vector<Case> cases = {
      {json::write(open), R"({"ok":true})"},
      {R"({"cmd":"list","limit":1e400,"since":-1e400})", R"({"ok":true,"items":[],"more":false})"},
      {R"({"cmd":"head","id":99999999999999999999999})", R"({"ok":false,"error":"缺参数 id","code":"input"})"},
      {R"({"cmd":"head","id":-9223372036854775808})", R"({"ok":false,"error":"本地没有这封信","code":"not_found"})"},
      {R"({"cmd":"chat_search","q":"\ud800"})", std::string(not_object)},
      {R"({"cmd":"chat_search","q":"a\u0000b"})", R"({"ok":true,"hits":[]})"},
      {std::string(100000, '['), std::string(not_object)},
      {deep_ok, R"({"ok":true,"src":"tovix-mail-src:dev"})"},
      {deep_bad, std::string(not_object)},
      {big_rows, R"({"ok":true})"},
      {R"({"cmd":"chat_load","chat":"big"})", ""},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.request);
  auto replies = run_tool(lines);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (!cases[i].reply.empty()) {
      // Cut to 80 bytes so that a failure does not print a request of two million characters.
      EXPECT_EQ(replies[i], cases[i].reply) << cases[i].request.substr(0, 80);
    }
  // Checked apart from the loop, using the last reply, so the chat_load case has to stay at the
  // end of the list. The save gave no seq, hence 0.
  EXPECT_EQ(replies.back(), R"({"ok":true,"rows":[")" + std::string(2'000'000, 'y') + R"("],"seq":0})");
}

TEST(EntryTest, EmptyRequestText) { EXPECT_EQ(call_text(""), not_object); }

TEST(EntryTest, ErrorKindsMapToCodesAndSentences) {
  struct Case {
    std::string kind;
    std::string message;
    std::string code;
    std::string text;
  };
  // Some kinds pass their message through, some wrap it in a sentence, and others, such as
  // SMTPSenderRefused, drop it for a fixed text. "SSL" and longer names that begin with it are
  // network errors, but "SS" is not, so that group goes by prefix. Matching is case sensitive:
  // "db" falls through to the general server error, which names both the kind and the message.
  const std::vector<Case> cases = {
      {"DB", "disk I/O error", "store", "本地邮件库出错：disk I/O error"},
      {"Stale", "文件夹变了", "stale", "文件夹变了"},
      {"NotFound", "本地没有这封信", "not_found", "本地没有这封信"},
      {"ValueError", "缺参数 id", "input", "缺参数 id"},
      {"LoginFailed", "登不上", "auth", "登不上"},
      {"Unsupported", "还不能", "unsupported", "还不能"},
      {"SMTPMaybeSent", "先看已发送", "maybe_sent",
       "这封信可能已经发出去了：发信服务器收下了信，没等到它确认就断了。先去「已发送」里看一眼，没有再重发。"},
      {"SMTPSenderRefused", "553 no", "rejected", "发信服务器不让用这个地址发信"},
      {"SMTPRecipientsRefused", "x@y", "rejected",
       "收件人地址被邮箱服务器拒了，这封信谁都没发出去：x@y。改掉这个地址再发"},
      {"SMTPAuthenticationError", "535", "auth", "发信服务器不认这个授权码，要重新授权"},
      {"gaierror", "Name or service not known", "network", "连不上邮箱服务器（Name or service not known）"},
      {"SMTPHeloError", "bad helo", "network", "连不上邮箱服务器（bad helo）"},
      {"abort", "socket error: EOF", "network", "连不上邮箱服务器（socket error: EOF）"},
      {"SSLError", "bad cert", "network", "连不上邮箱服务器（bad cert）"},
      {"SSLCertVerificationError", "x", "network", "连不上邮箱服务器（x）"},
      {"SSL", "x", "network", "连不上邮箱服务器（x）"},
      {"SS", "x", "server", "邮箱服务器回了没见过的话（SS：x）"},
      {"db", "x", "server", "邮箱服务器回了没见过的话（db：x）"},
      {"RuntimeError", "NO [ALERT]", "server", "邮箱服务器回了没见过的话（RuntimeError：NO [ALERT]）"},
  };
  for (const auto& c : cases) {
    MailError e = mail_error(c.kind, c.message);
    EXPECT_EQ(code_name(e.code), c.code) << c.kind;
    EXPECT_EQ(e.text, c.text) << c.kind;
    // The expected JSON can be joined by hand because none of these texts needs escaping.
    EXPECT_EQ(json::write(mail_error_reply(e)),
              R"({"ok":false,"error":")" + c.text + R"(","code":")" + c.code + R"("})");
  }
}

// Each character here takes three bytes, so a cut after 160 bytes would keep 53 whole characters
// and split the next. The limit covers the message alone; the sentence around it is not counted,
// so the closing bracket survives.
TEST(EntryTest, LongMessagesAreCutAtCharactersNotBytes) {
  std::string cjk;
  for (int i = 0; i < 200; ++i) cjk += "库";
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "库";
  EXPECT_EQ(mail_error("DB", cjk).text, "本地邮件库出错：" + first160);
  EXPECT_EQ(mail_error("TimeoutError", cjk).text, "连不上邮箱服务器（" + first160 + "）");
  EXPECT_EQ(mail_error("Weird", cjk).text, "邮箱服务器回了没见过的话（Weird：" + first160 + "）");
  EXPECT_EQ(mail_error("DB", "short").text, "本地邮件库出错：short");
}

// For literals known to hold an object: the parse result is used without a check.
bj::object obj(std::string_view text) { return json::parse(text)->get_object(); }

TEST(EntryTest, ArgumentReaders) {
  auto req = obj(R"({"s":" x ","blank":"   ","n":7,"neg":-3,"f":7.0,"big":9223372036854775807,
                    "huge":9223372036854775808,"str":"7","t":true,"fl":false,"one":1,"nul":null})");
  EXPECT_EQ(text_arg(req, "s"), " x ");
  EXPECT_EQ(text_arg(req, "n"), "");
  EXPECT_EQ(text_arg(req, "missing"), "");
  // Blank text is refused as missing, but accepted text is returned untrimmed.
  EXPECT_EQ(*required_text_arg(req, "s"), " x ");
  for (auto key : {"blank", "missing", "n"}) {
    auto r = required_text_arg(req, key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().text, "缺参数 " + std::string(key));
    EXPECT_EQ(r.error().code, Code::input);
  }
  EXPECT_EQ(int_arg(req, "n"), 7);
  EXPECT_EQ(int_arg(req, "neg"), -3);
  EXPECT_EQ(int_arg(req, "big"), INT64_MAX);
  // 7.0 is a floating number even though its value is whole, and "huge" is one above INT64_MAX.
  // Both give no value instead of being rounded or clamped.
  for (auto key : {"f", "huge", "str", "t", "nul", "missing"}) EXPECT_EQ(int_arg(req, key), std::nullopt) << key;
  EXPECT_TRUE(flag_arg(req, "t"));
  for (auto key : {"fl", "one", "str", "nul", "missing"}) EXPECT_FALSE(flag_arg(req, key)) << key;
  EXPECT_EQ(tri_flag_arg(req, "t"), true);
  EXPECT_EQ(tri_flag_arg(req, "fl"), false);
  // Here a value that is no boolean stays distinct from false, a difference flag_arg does not
  // report.
  EXPECT_EQ(tri_flag_arg(req, "one"), std::nullopt);
}

TEST(EntryTest, IdsReader) {
  struct Case {
    std::string request;
    std::vector<std::int64_t> ids;  // empty: "缺参数 ids"
  };
  // Entries that are no 64-bit integer are dropped one by one, so [3,"4",5.5,-1] gives 3 and -1.
  // Order and duplicates are kept. If nothing is left, the error is the same as for a missing
  // list.
  const std::vector<Case> cases = {
      {R"({"ids":[3,"4",5.5,-1]})", {3, -1}},
      {R"({"ids":[1,1,9223372036854775808,2]})", {1, 1, 2}},
      {R"({"ids":["a","b"]})", {}},
      {R"({"ids":[]})", {}},
      {R"({"ids":5})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    auto r = ids_arg(obj(c.request));
    if (c.ids.empty()) {
      ASSERT_FALSE(r) << c.request;
      EXPECT_EQ(r.error().text, "缺参数 ids");
    } else {
      ASSERT_TRUE(r) << c.request;
      EXPECT_EQ(*r, c.ids);
    }
  }
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the tests that need a store
// get their own.
class EntryStoreTest : public StoreTest {};

TEST_F(EntryStoreTest, ResultKeysFollowOkInOrderAndOkOverwritesInPlace) {
  TransportSwap swap;
  add_account("a");
  mail_transport().sync = [](const MailAccount&, const MailAuth&, bool, bool) -> MailResult<bj::object> {
    // The reply starts with ok, so the body's "ok" changes that value where it stands, while b and
    // a follow in body order.
    bj::object o;
    o["b"] = 1;
    o["ok"] = "x";
    o["a"] = 2;
    return o;
  };
  EXPECT_EQ(call_text(R"({"cmd":"sync","account":"a","auth":{"kind":"password","secret":"s"}})"),
            R"({"ok":"x","b":1,"a":2})");
}

TEST_F(EntryStoreTest, CrashInsideACommandAnswersInternalAndLeavesTheStoreUsable) {
  TransportSwap swap;
  add_account("a");
  constexpr std::string_view internal = R"({"ok":false,"error":"邮件模块内部出错了","code":"internal"})";
  const std::string sync = R"({"cmd":"sync","account":"a","auth":{"kind":"password","secret":"s"}})";

  // A body that dies halfway through a write transaction of its own.
  mail_transport().sync = [](const MailAccount&, const MailAuth&, bool, bool) -> MailResult<bj::object> {
    // Declared before the transaction, so when the throw unwinds the stack the transaction object
    // is destroyed first, while the lock is still held.
    auto guard = lock_mail_db();
    Db& db = **guard.db();
    auto tx = Transaction::begin(db);
    (void)db.exec("INSERT INTO accounts VALUES ('half','h@x','i',1,'s',2)");
    throw std::runtime_error("broken invariant");
  };
  EXPECT_EQ(call_text(sync), internal);

  // An int is no std::exception, so a handler for that type alone would let it through. The reply
  // is the same as before and shows nothing of what was thrown.
  mail_transport().sync = [](const MailAccount&, const MailAuth&, bool, bool) -> MailResult<bj::object> { throw 42; };
  EXPECT_EQ(call_text(sync), internal);

  // Taking the lock twice on one thread is a bug that must not hang.
  mail_transport().sync = [](const MailAccount& a, const MailAuth&, bool, bool) -> MailResult<bj::object> {
    // Still held when load_account runs, which makes that call the second attempt on this thread.
    auto guard = lock_mail_db();
    (void)load_account(a.id);
    return bj::object();
  };
  EXPECT_EQ(call_text(sync), internal);

  // Nothing of the half-done write stays, and the connection is not left
  // inside a transaction: the next write commits for everyone to see.
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["a"]})");
  add_account("b");
  // These are a and b; a surviving "half" row would make three.
  EXPECT_EQ(count("accounts"), 2);
}

TEST_F(EntryStoreTest, ManyThreadsAtOnce) {
  constexpr int threads = 8, per_thread = 20;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        bj::object save;
        save["cmd"] = "chat_save";
        // A name of its own for each save, so none replaces another and the final count must be 8
        // × 20 = 160.
        save["chat"] = fmt::format("c{}-{}", t, i);
        save["project"] = "p";
        save["rows"] = bj::array{bj::object{{"role", "assistant"}, {"content", "hello"}}};
        auto r = call(save);
        EXPECT_EQ(code_of(r), "ok");
        EXPECT_EQ(code_of(call(R"({"cmd":"chat_list"})")), "ok");
      }
    });
  // Meanwhile the store is opened again and again: commands see the old
  // connection or the new one, never a half-made one.
  pool.emplace_back([dir = dir_.path.string()] {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(code_of(call(bj::object{{"cmd", "open"}, {"dir", dir}})), "ok");
  });
  // Joining makes the count final, and it is required anyway: destroying a thread that is still
  // joinable ends the process.
  for (auto& th : pool) th.join();
  EXPECT_EQ(count("local_chats"), threads * per_thread);
}

TEST(EntryTest, TextHelpersCountCharacters) {
  // Lowering a whole string may lengthen it: İ becomes i plus a combining dot. lower_first returns
  // exactly one character, so the dot is lost.
  EXPECT_EQ(utext::to_lower("ÄBC İ Σ"), "äbc i̇ σ");
  EXPECT_EQ(utext::lower_first(U'İ'), U'i');
  EXPECT_EQ(utext::lower_first(U'Ä'), U'ä');
}

}  // namespace
}  // namespace tovix::maillib
