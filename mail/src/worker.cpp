#include "mail/worker.hpp"

#include <spdlog/spdlog.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api.hpp"
#include "core/async_queue.hpp"
#include "core/utf8.hpp"
#include "mail/secrets.hpp"

namespace tovix::mail {

namespace asio = boost::asio;

namespace {

bj::value clone(const bj::value& from, std::string_view key) {
  if (const auto* o = from.if_object())
    if (const auto* v = o->if_contains(key)) return *v;
  return nullptr;
}

const bj::value* field(const bj::value& from, std::string_view key) {
  const auto* o = from.if_object();
  return o ? o->if_contains(key) : nullptr;
}

bool text_is(const bj::value& from, std::string_view key, std::string_view want) {
  const auto* v = field(from, key);
  return v && v->is_string() && v->get_string() == want;
}

LocalStatus failed(bj::object reply) { return std::unexpected(std::move(reply)); }

bj::object judge_item(const bj::value& entry) {
  bj::object item;
  item["messageId"] = clone(entry, "messageId");
  item["from"] = clone(entry, "from");
  item["subject"] = clone(entry, "subject");
  const auto* snippet = field(entry, "snippet");
  item["snippet"] = snippet && snippet->is_string() ? utf8::first(snippet->get_string(), kJudgeSnippetChars) : "";
  item["knownSender"] = clone(entry, "knownSender");
  return item;
}

// The pending entries' `messageId`s, to tell whether a save changed anything.
std::vector<bj::value> pending_ids(const bj::array& items) {
  std::vector<bj::value> ids;
  for (const auto& entry : items) ids.push_back(clone(entry, "messageId"));
  return ids;
}

// Judging passes until nothing is pending, the cloud returns no verdicts, or
// a save leaves the pending messages as they were (verdicts naming none of
// them would otherwise repeat the same pass for ever).
asio::awaitable<LocalStatus> judge_passes(MailRecord& mail, LocalMailState& state, const std::string& id) {
  std::optional<std::vector<bj::value>> saved_for;  // the pending ids of the last save
  for (;;) {
    TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
    bj::object pending_request;
    pending_request["cmd"] = "judge_pending";
    pending_request["account"] = id;
    auto pending = co_await run_local_mail_request(mail, std::move(pending_request));
    if (!pending) co_return failed(std::move(pending.error()));
    const auto* items = pending->if_contains("items");
    if (!items || !items->is_array() || items->get_array().empty()) co_return LocalStatus{};
    auto ids = pending_ids(items->get_array());
    if (saved_for && *saved_for == ids) co_return LocalStatus{};

    bj::array judge_items;
    for (const auto& entry : items->get_array()) judge_items.push_back(judge_item(entry));
    bj::object body;
    body["accountId"] = id;
    body["items"] = std::move(judge_items);
    auto verdicts = co_await cloud::api_post_json(mail.session, "/space/mail/judge", std::move(body));
    if (!verdicts) co_return failed(local_error_reply("network", verdicts.error().message));
    TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
    const auto* list = field(*verdicts, "items");
    if (!list || !list->is_array() || list->get_array().empty()) co_return LocalStatus{};

    bj::object save;
    save["cmd"] = "judge_save";
    save["account"] = id;
    save["items"] = *list;
    auto saved = co_await run_local_mail_request(mail, std::move(save));
    if (!saved) co_return failed(std::move(saved.error()));
    saved_for = std::move(ids);
  }
}

}  // namespace

void publish_mail_status(MailRecord& mail, const LocalMailState& state) {
  bj::object status;
  status["ok"] = true;
  status["owner"] = state.owner;
  status["accounts"] = bj::array(state.accounts.begin(), state.accounts.end());
  status["progress"] = state.progress;
  status["error"] = state.error;
  mail.publish(state.token, std::move(status));
}

asio::awaitable<LocalStatus> dispatch_mail_request(MailRecord& mail, LocalMailState& state, const bj::value& account,
                                                   bool refresh) {
  const auto* id_value = field(account, "id");
  if (!id_value || !id_value->is_string()) co_return failed(local_error_reply("input", "邮箱没有编号"));
  std::string id(id_value->get_string());
  auto check = [&] { return check_session_unchanged(*mail.session, state.token); };

  if (text_is(account, "status", "reauth")) {
    state.secrets.erase(id);
    co_await delete_mail_credential(mail, id);
  }
  auto credential = co_await load_mail_credential(mail, state, id);
  if (!credential) co_return failed(std::move(credential.error()));

  bj::object upsert;
  upsert["cmd"] = "account_upsert";
  upsert["id"] = id;
  upsert["address"] = clone(*credential, "address");
  upsert["imapHost"] = clone(clone(*credential, "imap"), "host");
  upsert["imapPort"] = clone(clone(*credential, "imap"), "port");
  upsert["smtpHost"] = clone(clone(*credential, "smtp"), "host");
  upsert["smtpPort"] = clone(clone(*credential, "smtp"), "port");
  if (auto r = co_await run_local_mail_request(mail, std::move(upsert)); !r) co_return failed(std::move(r.error()));
  TOVIX_CO_TRY(check());

  credential = co_await load_mail_credential(mail, state, id);
  if (!credential) co_return failed(std::move(credential.error()));
  bj::object sync_request;
  sync_request["cmd"] = "sync";
  sync_request["account"] = id;
  sync_request["auth"] = clone(*credential, "auth");
  sync_request["refresh"] = refresh;
  auto synced = co_await run_local_mail_request(mail, std::move(sync_request));
  if (!synced) co_return failed(std::move(synced.error()));
  TOVIX_CO_TRY(check());
  const bj::value sync_reply(*synced);
  state.progress = clone(sync_reply, "progress");

  bj::object queue;
  queue["cmd"] = "judge_queue";
  queue["account"] = id;
  queue["items"] = clone(sync_reply, "new");
  if (auto r = co_await run_local_mail_request(mail, std::move(queue)); !r) co_return failed(std::move(r.error()));
  const auto* done = field(sync_reply, "done");
  if (done && done->is_bool() && done->get_bool())
    state.progress = nullptr;
  else
    mail.wake.notify();
  publish_mail_status(mail, state);

  if (!text_is(account, "status", "ok")) {
    TOVIX_CO_TRY(check());
    bj::object body;
    body["status"] = "ok";
    auto posted = co_await cloud::api_post_json(mail.session, mail_account_path(id) + "/status", std::move(body));
    if (!posted) co_return failed(local_error_reply("network", posted.error().message));
  }
  co_return co_await judge_passes(mail, state, id);
}

asio::awaitable<void> run_mail_cycle(MailRecord& mail) {
  auto locked = co_await mail.state.lock();
  auto& state = *locked;
  auto cycle = [&]() -> asio::awaitable<LocalStatus> {
    TOVIX_CO_TRY(co_await ensure_local_owner(mail, state));

    auto listed = co_await cloud::api_get(mail.session, "/space/mail/accounts");
    if (!listed) {
      TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
      const std::string& text = listed.error().message;
      if (text.find("401") != std::string::npos) {
        mail.session->store->clear_session();
        TOVIX_CO_TRY(co_await clear_local_accounts(mail, state));
      }
      co_return failed(local_error_reply("network", text));
    }
    TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
    if (!listed->is_array()) co_return failed(local_error_reply("network", "邮箱账号回话不完整"));
    const bj::array& cloud_list = listed->get_array();

    bj::object accounts_request;
    accounts_request["cmd"] = "accounts";
    auto local = co_await run_local_mail_request(mail, std::move(accounts_request));
    if (!local) co_return failed(std::move(local.error()));
    if (const auto* ids = local->if_contains("accounts"); ids && ids->is_array()) {
      for (const auto& local_id : ids->get_array()) {
        if (!local_id.is_string()) continue;
        bool listed_here = false;
        for (const auto& entry : cloud_list) {
          const auto* cloud_id = field(entry, "id");
          if (cloud_id && cloud_id->is_string() && cloud_id->get_string() == local_id.get_string()) listed_here = true;
        }
        if (listed_here) continue;
        std::string id(local_id.get_string());
        bj::object remove;
        remove["cmd"] = "account_remove";
        remove["account"] = id;
        if (auto r = co_await run_local_mail_request(mail, std::move(remove)); !r)
          co_return failed(std::move(r.error()));
        co_await delete_mail_credential(mail, id);
        state.secrets.erase(id);
      }
    }

    state.accounts.assign(cloud_list.begin(), cloud_list.end());
    state.error.clear();
    bool has = !cloud_list.empty();
    if (mail.has_mail_accounts.exchange(has) != has) mail.mail_accounts_changed();
    publish_mail_status(mail, state);
    bool refresh = mail.wake.refresh.exchange(false);

    for (const auto& entry : cloud_list) {
      const auto* id = field(entry, "id");
      std::string account_id = id && id->is_string() ? std::string(id->get_string()) : std::string();
      if (auto r = co_await dispatch_mail_request(mail, state, entry, refresh); !r)
        co_await note_account_failure(mail, state, account_id, r.error());
      TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
    }
    co_return LocalStatus{};
  };
  auto outcome = co_await cycle();
  if (!outcome) {
    const auto* error = outcome.error().if_contains("error");
    state.error = error && error->is_string() ? std::string(error->get_string()) : std::string("同步失败");
  }
  publish_mail_status(mail, state);
}

namespace {

// What ended a wait. A wake-up or session change that came before the start
// of the cycle just run was covered by it: the worker compares the sources'
// own counters with those it noted at the cycle's start, so two wake-ups
// during one cycle give one more cycle, however late their events arrive.
enum class WaitSource { timer, session, wake };
struct WaitEvent {
  WaitSource source;
  std::uint64_t cycle = 0;  // the timer's: the cycle it was set after
};
using WaitEvents = AsyncQueue<WaitEvent>;

asio::awaitable<void> session_listener(std::shared_ptr<MailRecord> mail, std::uint64_t seen,
                                       std::weak_ptr<WaitEvents> events) {
  for (;;) {
    auto snapshot = co_await mail->session->store->token_watch().changed(seen);
    seen = snapshot.generation;
    auto queue = events.lock();
    if (!queue || !queue->push(WaitEvent{WaitSource::session})) co_return;
  }
}

asio::awaitable<void> wake_listener(std::shared_ptr<MailRecord> mail, std::weak_ptr<WaitEvents> events) {
  for (;;) {
    co_await mail->wake.wait();
    auto queue = events.lock();
    if (!queue || !queue->push(WaitEvent{WaitSource::wake})) co_return;
  }
}

asio::awaitable<void> wait_timer(Clock* clock, std::uint64_t cycle, std::weak_ptr<WaitEvents> events) {
  co_await clock->async_sleep(kMailCycleWait);
  if (auto queue = events.lock()) queue->push(WaitEvent{WaitSource::timer, cycle});
}

}  // namespace

// The three wake-ups (the timer of this wait, the session watch, the wake
// notifier) all post into one first-in first-out queue, so the first to
// happen ends the wait and none can starve the others.
asio::awaitable<void> mail_worker(std::shared_ptr<MailRecord> mail) {
  auto ex = co_await asio::this_coro::executor;
  auto events = std::make_shared<WaitEvents>(ex);
  auto& token_watch = mail->session->store->token_watch();
  asio::co_spawn(ex, session_listener(mail, token_watch.get().generation, events), asio::detached);
  asio::co_spawn(ex, wake_listener(mail, events), asio::detached);
  for (std::uint64_t cycle = 1;; ++cycle) {
    std::uint64_t session_seen = token_watch.get().generation;
    std::uint64_t wakes_seen = mail->wake.notifications();
    co_await run_mail_cycle(*mail);
    asio::co_spawn(ex, wait_timer(mail->clock, cycle, events), asio::detached);
    for (bool ended = false; !ended;) {
      auto event = co_await events->pop();
      if (!event) co_return;
      switch (event->source) {
        case WaitSource::timer: ended = event->cycle == cycle; break;
        case WaitSource::session: ended = token_watch.get().generation != session_seen; break;
        case WaitSource::wake: ended = mail->wake.notifications() != wakes_seen; break;
      }
    }
  }
}

}  // namespace tovix::mail
