// The bridge on the simulated key store with the real mail library: the
// allow-lists, what reaches the library, the read retry, the credential
// cache and key store, the key store that never answers, and the sign-out
// clean-up. Cloud requests fail at once here (no server answers).
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <thread>

#include "bridge_fixture.hpp"
#include "core/clock.hpp"
#include "mail/commands.hpp"
#include "mail/secrets.hpp"
#include "maillib/store.hpp"
#include "maillib/transport.hpp"
#include "platform/protect_sim.hpp"

namespace tovix::mail {
namespace {

using namespace std::chrono_literals;
using testing::BridgeFixture;
namespace fs = std::filesystem;
namespace asio = boost::asio;

bj::object object_of(std::string_view json) { return bj::parse(json).as_object(); }
// Compact text with the keys in the order they were put in, so an expected reply below also pins
// the order of its fields.
std::string text(const bj::value& v) { return bj::serialize(v); }

// The whole credential as the cache and the key store hold it. Only the inner `auth` object goes
// into a request to the library.
const char* kPassword = R"({"address":"a@x.test","auth":{"kind":"password","user":"a@x.test","secret":"pw-1"}})";

class Bridge : public BridgeFixture {
 protected:
  // Blocks the test thread until the reply is there. A test that holds `mail_state` itself must
  // not send a command that waits for that lock this way: it would never return.
  bj::value mail_request(std::string_view json) { return run(handle_mail_request(*mail, bj::parse(json))); }
  LocalReply chats(std::string_view window, std::string_view json) {
    return run(local_chats(*mail, window, bj::parse(json)));
  }
  // Opens the mailbox and puts messages of the given accounts in it, ids from 1.
  void messages(const std::vector<std::string>& accounts) {
    // Has to come first: confirming the owner is what opens the mailbox that `with_mail_db` writes
    // to. The temporary lock lasts to the end of the statement, so it covers the whole run.
    ASSERT_TRUE(run(ensure_local_owner(*mail, *locked_state())));
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      auto put = maillib::with_mail_db([&](maillib::Db& db) -> maillib::MailStatus {
        // OR IGNORE lets the same account appear more than once in the list; its messages then
        // share one account row.
        auto account = TOVIX_TRY(
            db.prepare("INSERT OR IGNORE INTO accounts (id, address, imap_host, imap_port, smtp_host, smtp_port) "
                       "VALUES (?, 'a@x.test', '', 0, '', 0)"));
        TOVIX_TRY(account.bind(1, accounts[i]).run());
        auto st = TOVIX_TRY(db.prepare(
            "INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, "
            "to_addrs, cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
            "(?, ?, 'INBOX', ?, '', '', '', '', '', '', '', 's', 0, '', '', '', '', 0)"));
        // Message id and uid are both the position plus one: {"cached", "acc"} gives message 1 to
        // `cached` and message 2 to `acc`.
        st.bind(1, static_cast<std::int64_t>(i + 1)).bind(2, accounts[i]).bind(3, static_cast<std::int64_t>(i + 1));
        return st.run();
      });
      // The streamed text is evaluated only when the check fails, so `error()` is not touched on a
      // result that holds a value.
      ASSERT_TRUE(put) << put.error().message;
    }
    // Drops the `open` sent above, so that a test's list of commands starts with its own.
    forget_sent();
  }
};

TEST_F(Bridge, OnlyTheAllowedCommandsReachTheLibrary) {
  // The confirmed owner is "server\nslug". That is why the case pinned to "someone else" is turned
  // away, while the same `list` with a number as its pin goes through.
  confirmed("tok");
  struct Case {
    const char* request;
    const char* reply;  // the start of the reply
  } cases[] = {
      {R"({"cmd":"sync","account":"a"})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":"open","dir":"/tmp"})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":"clear"})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":"head","id":1})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":"account_upsert","address":"a@x.test"})",
       R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"id":1})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":7})", R"({"ok":false,"code":"input","error":"不允许的本地邮件命令"})"},
      {R"({"cmd":"list","expectedOwner":"someone else"})",
       R"({"ok":false,"code":"session","error":"登录已改变，请重新打开邮箱"})"},
      {R"({"cmd":"list","expectedOwner":5})", R"({"ok":true,)"},  // not a text: no pin
      {R"({"cmd":"draft_list"})", R"({"ok":true,)"},
      {R"({"cmd":"refresh"})", R"({"ok":true})"},
  };
  // Replies are compared by their start, because a successful `list` or `draft_list` goes on with
  // data that is of no interest here.
  for (const auto& c : cases) {
    forget_sent();
    auto reply = text(mail_request(c.request));
    EXPECT_TRUE(reply.starts_with(c.reply)) << c.request << " -> " << reply;
    // `open` is allowed here because the bridge sends one of its own before the first command of a
    // fresh record; the page's `open` is refused in the cases above.
    for (const auto& cmd : sent_cmds()) EXPECT_TRUE(cmd == "open" || cmd == "list" || cmd == "draft_list") << cmd;
  }
  // `refresh` is answered without a library request: it only raises this flag.
  EXPECT_TRUE(mail->wake.refresh.load());
}

TEST_F(Bridge, ChatCommandsAreRefusedBeforeAnyLockOrOwnerCheck) {
  // Held to the end of the test, with nobody signed in. A refusal that came after the lock would
  // hang in `chats`, and one that came after the owner check would carry the session error
  // instead.
  auto held = mail->state.try_lock();  // a long command holds `mail_state`
  ASSERT_TRUE(held);
  struct Case {
    const char* window;
    const char* request;
    const char* error;
  } cases[] = {
      {"pet", R"({"cmd":"chat_list"})", R"({"ok":false,"code":"input","error":"只有 Tovix 主界面能读对话记录"})"},
      {"main", R"({"cmd":"clear"})", R"({"ok":false,"code":"input","error":"不允许的本地对话命令"})"},
      {"main", R"({"cmd":"list"})", R"({"ok":false,"code":"input","error":"不允许的本地对话命令"})"},
      {"main", R"({"cmd":"open","dir":"/tmp"})", R"({"ok":false,"code":"input","error":"不允许的本地对话命令"})"},
      {"main", R"({"rows":[]})", R"({"ok":false,"code":"input","error":"不允许的本地对话命令"})"},
  };
  // The first case is an allowed command from the wrong window, the others come from the right
  // window with a command that is not on the chat list. `list` is good for mail but not for chats.
  for (const auto& c : cases) {
    auto r = chats(c.window, c.request);
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(text(r.error()), c.error) << c.request;
  }
  EXPECT_TRUE(sent().empty());
  // `status` is a command the main window may send, so it is the window that is refused here. This
  // entry point fails with a plain text, not with a reply object.
  auto other = run(mail_command(*mail, "tray", bj::parse(R"({"cmd":"status"})")));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "只有 Tovix 主界面能操作邮箱");
}

TEST_F(Bridge, ChatsOfTheConfirmedOwnerGoThroughAndFailuresComeBackAsObjects) {
  confirmed("tok");
  auto saved =
      chats("main", R"({"cmd":"chat_save","chat":"c1","project":"p","rows":[{"seq":1,"role":"user"}],"seq":1})");
  ASSERT_TRUE(saved) << text(saved.error());
  auto listed = chats("main", R"({"cmd":"chat_list"})");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(text(*listed).starts_with(R"({"ok":true,)")) << text(*listed);
  EXPECT_NE(text(*listed).find("c1"), std::string::npos);
  // `chat_save` is on the allow-list, so this one gets past the command check and fails for its
  // missing fields. The reply with `ok` false arrives on the error side of the result.
  auto bad = chats("main", R"({"cmd":"chat_save"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().at("ok"), false);
  EXPECT_EQ(bad.error().at("code"), "input") << text(bad.error());
}

TEST_F(Bridge, TheLibraryNeverSeesThePagesAuthAndSendGetsTheCachedSecret) {
  confirmed("tok");
  // With the secret already in the cache, `send` needs neither the key store nor the cloud.
  locked_state()->secrets["a"] = bj::parse(kPassword);
  (void)mail_request(R"({"cmd":"list","auth":{"kind":"password","secret":"from-the-page"}})");
  (void)mail_request(
      R"({"cmd":"send","account":"a","to":"b@x.test","auth":{"kind":"password","secret":"from-the-page"}})");
  // The fixture records a request before the library runs it, so the outcome of the `send` does
  // not matter here.
  auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);  // open, list, send
  EXPECT_FALSE(requests[1].contains("auth")) << text(requests[1]);
  EXPECT_EQ(text(requests[2].at("auth")), R"({"kind":"password","user":"a@x.test","secret":"pw-1"})");
  EXPECT_EQ(requests[2].at("publicUrl"), "http://127.0.0.1:1");
  // Searches the full text of each request, so the page's secret would also be found under some
  // other key.
  for (const auto& r : requests) EXPECT_EQ(text(r).find("from-the-page"), std::string::npos);
}

// A read answered from the cache loads no secret; one that needs the server
// finds the message's account by head, loads its secret and tries again.
TEST_F(Bridge, ReadRetriesWithTheSecretOfTheMessagesOwnAccount) {
  // The transport is shared by the whole process, so the real `read` is kept and put back at the
  // end; later tests would otherwise read through the fake.
  auto saved = maillib::mail_transport().read;
  // Message 1 plays a body that is already stored and needs no auth. Any other id fails with the
  // missing `auth` error until the request carries one, which is what sends the bridge to `head`
  // and a second `read`.
  maillib::mail_transport().read = [](std::int64_t id, bool, const bj::object& req) -> maillib::MailResult<bj::object> {
    if (id == 1 || req.contains("auth")) return bj::object{{"text", "body"}};
    return std::unexpected(maillib::mail_value_error("缺参数 auth"));
  };
  confirmed("tok");
  messages({"cached", "acc"});
  // Only `acc` gets a key store item. Without it the second case would go on to the cloud and end
  // in a network error.
  platform::sim::put_credential("Tovix.Mail/acc", kPassword);
  struct Case {
    const char* request;
    std::vector<std::string> cmds;
    const char* reply;
  } cases[] = {
      {R"({"cmd":"read","id":1})", {"read"}, R"({"ok":true,"text":"body"})"},
      {R"({"cmd":"read","id":2})", {"read", "head", "read"}, R"({"ok":true,"text":"body"})"},
      {R"({"cmd":"read","id":99})", {"read", "head"}, R"({"ok":false,"error":"本地没有这封信","code":"not_found"})"},
      {R"({"cmd":"mark","ids":[],"seen":true})", {"head"}, R"({"ok":false,"error":"缺参数 id","code":"input"})"},
  };
  // Id 99 stops after `head`, since there is no account to load a secret for. `mark` asks `head`
  // before anything else, and with an empty `ids` there is no id to give it, so the `mark` itself
  // is not sent.
  for (const auto& c : cases) {
    forget_sent();
    EXPECT_EQ(text(mail_request(c.request)), c.reply) << c.request;
    EXPECT_EQ(sent_cmds(), c.cmds) << c.request;
  }
  // Message 1 was read without a secret, so its account must have left no trace in the cache.
  EXPECT_FALSE(locked_state()->secrets.contains("cached"));
  EXPECT_TRUE(locked_state()->secrets.contains("acc")) << "the key store's credential is cached";
  maillib::mail_transport().read = saved;
}

// A token counts as usable while `expires` is more than 120 seconds ahead: at now+121 it is used,
// at exactly now+120 it is not. A missing or non-numeric `expires` counts as expired, and a
// password has no expiry to check.
TEST_F(Bridge, CachedTokensAreUsedUntilTwoMinutesBeforeTheyExpire) {
  ManualClock clock(1'900'000'000);
  mail->clock = &clock;
  confirmed("tok");
  // `expires` is spliced in as raw JSON with its leading comma, so an empty text gives a token
  // without that field.
  auto token = [](std::string expires) {
    return bj::parse(R"({"auth":{"kind":"xoauth2","user":"u","token":"t")" + expires + "}}");
  };
  struct Case {
    const char* what;
    bj::value cached;
    bool used;
  } cases[] = {
      {"password kind", bj::parse(kPassword), true},
      {"expires now+121", token(R"(,"expires":1900000121)"), true},
      {"expires now+121.5", token(R"(,"expires":1900000121.5)"), true},
      {"expires now+120", token(R"(,"expires":1900000120)"), false},
      {"no expires", token(""), false},
      {"expires a text", token(R"(,"expires":"1900009999")"), false},
  };
  for (const auto& c : cases) {
    locked_state()->secrets["a"] = c.cached;
    // The routine runs under the caller's lock. The temporary from `locked_state()` keeps it until
    // `run` has returned, and frees it before the next statement locks again.
    auto r = run(load_mail_credential(*mail, *locked_state(), "a"));
    if (c.used) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, c.cached) << c.what;
    } else {
      // Asked for again: the cloud (which does not answer here) is the next stop.
      ASSERT_FALSE(r) << c.what;
      // The key store is empty in this test, so a rejected token leads straight to the cloud and
      // its network error.
      EXPECT_EQ(r.error().at("code"), "network") << c.what;
    }
  }
}

TEST_F(Bridge, AKeyStoreItemIsUsedOnlyWhenItHoldsJson) {
  confirmed("tok");
  const std::pair<const char*, bool> cases[] = {{kPassword, true}, {"{not json", false}, {"", false}};
  for (const auto& [stored, used] : cases) {
    // A cached secret would be returned before the key store is looked at, and the case left over
    // from the round before would hide this one.
    locked_state()->secrets.clear();
    platform::sim::put_credential("Tovix.Mail/a", stored);
    auto r = run(load_mail_credential(*mail, *locked_state(), "a"));
    EXPECT_EQ(r.has_value(), used) << stored;
    EXPECT_EQ(locked_state()->secrets.contains("a"), used) << stored;
    // `at` throws when the item is gone, so this also shows that an unusable item is not deleted.
    EXPECT_EQ(platform::sim::stored_credentials().at("Tovix.Mail/a"), stored) << "a bad item is left for the cloud's";
  }
}

// A keyring waiting for its unlock prompt: the bridge gives up after its
// limit instead of holding `mail_state`, and the clean-up wipes nothing.
TEST_F(Bridge, AKeyStoreThatNeverAnswersDoesNotHoldTheBridge) {
  mail->credential_limit = 200ms;
  confirmed("tok");
  // Everything a clean-up could destroy is put in place while the key store still answers: an open
  // mailbox, a saved chat and, as `confirmed` only fills the memory, the owner file.
  run(ensure_local_owner(*mail, *locked_state())).value();
  ASSERT_TRUE(chats("main", R"({"cmd":"chat_save","chat":"c1","project":"p","rows":[],"seq":0})"));
  dir.write("mail/owner", "server\nslug");
  forget_sent();
  platform::sim::set_credentials_stalled(true);

  auto started = std::chrono::steady_clock::now();
  auto loaded = run(load_mail_credential(*mail, *locked_state(), "a"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().at("code"), "network") << "the key store is passed by, the cloud asked";
  // The key store is cleaned before the mailbox. When that step fails, the rest is not started:
  // the library gets no `clear`, and the owner stays both on disk and in memory, so the mailbox
  // still has its owner.
  auto cleared = run(clear_local_accounts(*mail, *locked_state()));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(text(cleared.error()), R"({"ok":false,"code":"credential","error":"没能清理钥匙环里的邮箱凭据"})");
  // Far above the 200 ms limit, to leave room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(sent().empty()) << "no clear reached the library";
  EXPECT_EQ(dir.read("mail/owner"), "server\nslug");
  EXPECT_EQ(locked_state()->owner, "server\nslug");
  // The simulated key store is shared by the whole process, so the stall must not outlast this
  // test.
  platform::sim::set_credentials_stalled(false);
}

TEST_F(Bridge, StatusAnswersWhileACommandHoldsTheBridge) {
  // Signed in, but no owner confirmed: `status` has only the token to go by.
  sign_in("tok");
  auto held = mail->state.try_lock();
  ASSERT_TRUE(held);
  auto status = [&] {
    // The record is a parameter and not a capture, because a coroutine's frame keeps its
    // parameters but not the closure object.
    return run([](MailRecord& m) -> asio::awaitable<std::string> {
      using namespace asio::experimental::awaitable_operators;
      asio::steady_timer limit(co_await asio::this_coro::executor, 2s);
      auto answer = handle_mail_request(m, bj::parse(R"({"cmd":"status"})"));
      // Whichever finishes first cancels the other, and index 0 is the answer. A `status` that
      // waited for the lock thus shows up as "waited" after two seconds instead of hanging the
      // test.
      auto r = co_await (std::move(answer) || limit.async_wait(asio::use_awaitable));
      co_return r.index() == 0 ? text(std::get<0>(r)) : std::string("waited");
    }(*mail));
  };
  EXPECT_EQ(status(), R"({"ok":true,"accounts":[],"error":"邮箱正在准备","progress":null})");
  // A status published under another token is not shown: the reply stays the placeholder until one
  // is published for the token now signed in.
  mail->publish("other-token", bj::parse(R"({"ok":true,"owner":"o","accounts":[1]})"));
  EXPECT_EQ(status(), R"({"ok":true,"accounts":[],"error":"邮箱正在准备","progress":null})");
  mail->publish("tok", bj::parse(R"({"ok":true,"owner":"o","accounts":[1]})"));
  EXPECT_EQ(status(), R"({"ok":true,"owner":"o","accounts":[1]})");
}

// Nobody signed in wipes the mailbox; a session.bin that could not be opened
// (its keyring still locked at login) is not a sign-out and wipes nothing.
TEST_F(Bridge, OnlyAKnownSignOutWipesTheMailbox) {
  for (bool unreadable : {true, false}) {
    if (unreadable) {
      sign_in("tok");                        // session.bin sealed under the key of this run
      platform::sim::set_protection_key(1);  // ... which is gone at the next start
    } else {
      session->store->clear_session();
    }
    make_record("http://127.0.0.1:1");
    // Only after the record has loaded its session, since the load is the step that has to meet
    // the wrong key.
    platform::sim::reset_protection();
    ASSERT_EQ(session->store->session_unreadable(), unreadable);
    // One item in each place a wipe reaches: memory, key store and owner file. Both rounds fail
    // with the same reply, so only what is left of these tells them apart.
    locked_state()->owner = "server\nslug";
    locked_state()->secrets["a"] = bj::parse(kPassword);
    platform::sim::put_credential("Tovix.Mail/a", kPassword);
    dir.write("mail/owner", "server\nslug");
    forget_sent();
    auto r = run(ensure_local_owner(*mail, *locked_state()));
    ASSERT_FALSE(r);
    EXPECT_EQ(text(r.error()), R"({"ok":false,"code":"session","error":"请先登录 Tovix"})");
    // The record is new in each round, so `open` comes first in both; `clear` follows only after
    // the known sign-out.
    std::vector<std::string> cmds = {"open"};
    if (!unreadable) cmds.emplace_back("clear");
    EXPECT_EQ(sent_cmds(), cmds) << unreadable;
    EXPECT_EQ(dir.read("mail/owner"), unreadable ? "server\nslug" : "") << unreadable;
    EXPECT_EQ(platform::sim::stored_credentials().size(), unreadable ? 1u : 0u) << unreadable;
    EXPECT_EQ(locked_state()->secrets.size(), unreadable ? 1u : 0u) << unreadable;
  }
}

TEST_F(Bridge, AFailedRequestForgetsOnlyARefusedSecret) {
  confirmed("tok");
  struct Case {
    const char* reply;
    bool forgotten;
    const char* error;
  } cases[] = {
      {R"({"ok":false,"code":"auth","error":"授权码不对"})", true, "授权码不对"},
      {R"({"ok":false,"code":"auth"})", true, "邮箱暂时没连上"},
      {R"({"ok":false,"code":"network","error":"连不上邮箱服务器（x）"})", false, "连不上邮箱服务器（x）"},
  };
  for (const auto& c : cases) {
    locked_state()->secrets["a/b"] = bj::parse(kPassword);
    platform::sim::put_credential("Tovix.Mail/a/b", kPassword);
    // `note_account_failure` expects the caller to hold the lock, so the coroutine takes it first.
    // The reply is passed by value and lives in the coroutine's frame until it ends.
    run([](MailRecord& m, bj::object reply) -> asio::awaitable<int> {
      auto state = co_await m.state.lock();
      co_await note_account_failure(m, *state, "a/b", reply);
      co_return 0;
    }(*mail, object_of(c.reply)));
    EXPECT_EQ(locked_state()->secrets.contains("a/b"), !c.forgotten) << c.reply;
    // The key store must lose the secret too: with only the cache emptied, the next load would
    // bring the refused one back from there.
    EXPECT_EQ(platform::sim::stored_credentials().contains("Tovix.Mail/a/b"), !c.forgotten) << c.reply;
    // A reply without an `error` text gets the general one, as in the second case.
    EXPECT_EQ(locked_state()->error, c.error) << c.reply;
  }
}

// Only a boolean `true` in `ok` counts as success. An object with `ok` missing or of another type
// is handed on unchanged as the error, while a reply that is no object, or no JSON, is replaced by
// an internal error. A call that throws gets an internal error with its own text.
TEST_F(Bridge, LibraryRepliesAreSortedByTheirOk) {
  struct Case {
    std::string reply;  // "throw" makes the call fail
    bool ok;
    const char* value;
  } cases[] = {
      {R"({"ok":true,"n":1})", true, R"({"ok":true,"n":1})"},
      {R"({"ok":false,"error":"e","code":"store"})", false, R"({"ok":false,"error":"e","code":"store"})"},
      {R"({"n":1})", false, R"({"n":1})"},
      {R"({"ok":"yes"})", false, R"({"ok":"yes"})"},
      {"[1,2]", false, R"({"ok":false,"code":"internal","error":"本地邮件回话不完整"})"},
      {R"({"ok":tr)", false, R"({"ok":false,"code":"internal","error":"本地邮件回话不完整"})"},
      {"throw", false, R"({"ok":false,"code":"internal","error":"本地邮件没有回应"})"},
  };
  for (const auto& c : cases) {
    mail->call = [reply = c.reply](std::string_view) -> std::string {
      if (reply == "throw") throw std::runtime_error("the library went away");
      return reply;
    };
    auto r = run(run_local_mail_request(*mail, bj::parse(R"({"cmd":"list"})")));
    EXPECT_EQ(r.has_value(), c.ok) << c.reply;
    EXPECT_EQ(text(r ? *r : r.error()), c.value) << c.reply;
  }
}

// The session changes while the library works: its reply is dropped, also
// when the command already took effect; a chat request that waited for the
// lock while a sign-in finished saves nothing.
TEST_F(Bridge, ASessionChangeDuringACommandDropsItsReply) {
  confirmed("tok");
  locked_state()->secrets["a"] = bj::parse(kPassword);
  // A copy, because `mail->call` is replaced next: calling it from inside the new function would
  // call that function again.
  auto library = mail->call;
  mail->call = [this, library](std::string_view request) {
    // Signs out in the middle of the `send`, before its reply is made. The reply reports a mail
    // that was sent, yet the caller must get the session error. The library is not called for it,
    // so nothing goes out.
    if (bj::parse(request).at("cmd") == "send") session->store->clear_session();
    return request.find("\"send\"") != std::string_view::npos ? std::string(R"({"ok":true,"sent":true})")
                                                              : library(request);
  };
  EXPECT_EQ(text(mail_request(R"({"cmd":"send","account":"a","to":"b@x.test"})")),
            R"({"ok":false,"code":"session","error":"登录已改变，请重新打开邮箱"})");

  mail->call = library;
  confirmed("tok");
  auto held = mail->state.try_lock();
  ASSERT_TRUE(held);
  // Started by hand rather than through `chats`, which would block this thread while it holds the
  // lock the request is waiting for.
  auto pending = asio::co_spawn(
      rt.executor(),
      local_chats(*mail, "main", bj::parse(R"({"cmd":"chat_save","chat":"c9","project":"p","rows":[],"seq":0})")),
      asio::use_future);
  // Polls for at most 200 times 5 ms, one second, until the request stands in the queue. Changing
  // the session before that would let the request start under the new token and miss the case.
  for (int i = 0; i < 200 && mail->state.waiting() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(mail->state.waiting(), 1u);
  // Works on the state already held here, as `locked_state()` would throw. The owner is the same
  // as before, so the new token alone must be enough to refuse the request.
  confirmed(**held, "tok2");  // a sign-in finished, and its owner was confirmed, while the request waited
  // Frees the lock and lets the waiting request go on; this has to follow the change of session.
  held.reset();
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(text(r.error()), R"({"ok":false,"code":"session","error":"登录已改变"})");
  auto listed = chats("main", R"({"cmd":"chat_list"})");
  ASSERT_TRUE(listed);
  EXPECT_EQ(text(*listed).find("c9"), std::string::npos);
}

// In the path, letters, digits and "-._~" stay and the rest is percent-encoded: "/" becomes %2F,
// so "../auth" remains one segment under `accounts`. The key store target takes the id as it is,
// slash included.
TEST(MailPaths, AnAccountIdIsOnePathSegment) {
  EXPECT_EQ(mail_account_path("a/b c%"), "/space/mail/accounts/a%2Fb%20c%25");
  EXPECT_EQ(mail_account_path("x.y-z_~1"), "/space/mail/accounts/x.y-z_~1");
  EXPECT_EQ(mail_account_path("../auth"), "/space/mail/accounts/..%2Fauth");
  EXPECT_EQ(platform::mail_credential_target("a/b"), "Tovix.Mail/a/b");
}

}  // namespace
}  // namespace tovix::mail
