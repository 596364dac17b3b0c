// mail_command and local_chats: the owner check under `mail_state`, the
// allow-lists, the secret added only where a mail server needs it.
#include "mail/commands.hpp"

#include <array>

#include "cloud/api.hpp"
#include "mail/secrets.hpp"

namespace tovix::mail {

namespace asio = boost::asio;

namespace {

constexpr std::array<std::string_view, 13> kMailCommands = {
    "status",       "refresh",    "list", "search", "folders", "draft_save", "draft_list",
    "draft_delete", "judgements", "send", "read",   "mark",    "move",
};
constexpr std::array<std::string_view, 5> kChatCommands = {"chat_save", "chat_load", "chat_drop", "chat_list",
                                                           "chat_search"};

std::string_view cmd_of(const bj::value& request) {
  const auto* o = request.if_object();
  const auto* cmd = o ? o->if_contains("cmd") : nullptr;
  return cmd && cmd->is_string() ? std::string_view(cmd->get_string()) : std::string_view();
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view cmd) {
  return !cmd.empty() && std::ranges::find(names, cmd) != names.end();
}

std::string text_member(const bj::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

bj::object placeholder_status() {
  bj::object o;
  o["ok"] = true;
  o["accounts"] = bj::array();
  o["error"] = "邮箱正在准备";
  o["progress"] = nullptr;
  return o;
}

bj::value reply_value(LocalReply r) { return r ? bj::value(std::move(*r)) : bj::value(std::move(r.error())); }

// The account of the message the head request names, or its failure.
asio::awaitable<std::expected<std::string, bj::object>> account_of_message(MailRecord& mail, bj::value id) {
  bj::object head;
  head["cmd"] = "head";
  head["id"] = std::move(id);
  TOVIX_CO_TRY(auto r, co_await run_local_mail_request(mail, std::move(head)));
  const auto* message = r.if_contains("message");
  const auto* mo = message ? message->if_object() : nullptr;
  co_return mo ? text_member(*mo, "account") : std::string();
}

// Everything after the status answer, with `mail_state` held by the caller.
asio::awaitable<bj::value> locked_mail_request(MailRecord& mail, LocalMailState& state, bj::value request) {
  if (auto owned = co_await ensure_local_owner(mail, state); !owned) co_return std::move(owned.error());
  if (const auto* o = request.if_object()) {
    const auto* expected = o->if_contains("expectedOwner");
    if (expected && expected->is_string() && expected->get_string() != state.owner)
      co_return local_error_reply("session", kSessionChanged);
  }
  const std::string cmd(cmd_of(request));
  if (!listed(kMailCommands, cmd)) co_return local_error_reply("input", "不允许的本地邮件命令");
  auto& req = request.get_object();

  if (cmd == "refresh") {
    const auto* reconnected = req.if_contains("reconnected");
    if (reconnected && reconnected->is_bool() && reconnected->get_bool()) {
      for (const auto& account : state.accounts) {
        const auto* ao = account.if_object();
        const auto* id = ao ? ao->if_contains("id") : nullptr;
        if (id && id->is_string()) co_await delete_mail_credential(mail, id->get_string());
      }
      state.secrets.clear();
    }
    mail.wake.refresh.store(true);
    mail.wake.notify();
    bj::object ok;
    ok["ok"] = true;
    co_return ok;
  }

  req.erase("auth");
  std::string account = text_member(req, "account");
  bool needs_secret = cmd == "send" || cmd == "read" || cmd == "mark" || cmd == "move";
  if (cmd == "read") {
    auto first = co_await run_local_mail_request(mail, req);
    if (first) {
      if (auto same = check_session_unchanged(*mail.session, state.token); !same) co_return std::move(same.error());
      co_return std::move(*first);
    }
    bj::value id(nullptr);
    if (const auto* given = req.if_contains("id")) id = *given;
    auto owner_account = co_await account_of_message(mail, std::move(id));
    if (!owner_account) co_return std::move(owner_account.error());
    account = std::move(*owner_account);
  } else if (cmd == "mark" || cmd == "move") {
    // No ternaries inside co_await expressions: GCC 12 evaluates both arms there.
    bj::value first(nullptr);
    const auto* ids = req.if_contains("ids");
    if (ids && ids->is_array() && !ids->get_array().empty()) first = ids->get_array().front();
    auto owner_account = co_await account_of_message(mail, std::move(first));
    if (!owner_account) co_return std::move(owner_account.error());
    account = std::move(*owner_account);
  }
  if (needs_secret) {
    auto credential = co_await load_mail_credential(mail, state, account);
    if (!credential) co_return std::move(credential.error());
    const auto* co = credential->if_object();
    const auto* auth = co ? co->if_contains("auth") : nullptr;
    req["auth"] = auth ? *auth : bj::value(nullptr);
  }
  if (cmd == "send") req["publicUrl"] = cloud::settings_text(*mail.session->store);

  if (auto same = check_session_unchanged(*mail.session, state.token); !same) co_return std::move(same.error());
  auto reply = co_await run_local_mail_request(mail, std::move(request));
  if (!reply) co_await note_account_failure(mail, state, account, reply.error());
  if (auto same = check_session_unchanged(*mail.session, state.token); !same) co_return std::move(same.error());
  co_return reply_value(std::move(reply));
}

}  // namespace

asio::awaitable<bj::value> handle_mail_request(MailRecord& mail, bj::value request) {
  if (cmd_of(request) == "status") {
    auto published = mail.read_status();
    if (check_session_unchanged(*mail.session, published.token)) co_return std::move(published.status);
    co_return placeholder_status();
  }
  auto locked = co_await mail.state.lock();
  co_return co_await locked_mail_request(mail, *locked, std::move(request));
}

asio::awaitable<std::expected<bj::value, std::string>> mail_command(MailRecord& mail, std::string_view window,
                                                                    bj::value request) {
  if (window != "main") co_return std::unexpected(std::string("只有 Tovix 主界面能操作邮箱"));
  co_return co_await handle_mail_request(mail, std::move(request));
}

asio::awaitable<LocalReply> local_chats(MailRecord& mail, std::string_view window, bj::value request) {
  if (window != "main") co_return std::unexpected(local_error_reply("input", "只有 Tovix 主界面能读对话记录"));
  if (!listed(kChatCommands, cmd_of(request)))
    co_return std::unexpected(local_error_reply("input", "不允许的本地对话命令"));
  const std::string started_under = mail.session->store->current_session_token().value_or("");
  auto locked = co_await mail.state.lock();
  auto& state = *locked;
  TOVIX_CO_TRY(co_await ensure_local_owner(mail, state));
  if (state.token != started_under) co_return std::unexpected(local_error_reply("session", "登录已改变"));
  auto reply = co_await run_local_mail_request(mail, std::move(request));
  if (auto same = check_session_unchanged(*mail.session, state.token); !same)
    co_return std::unexpected(std::move(same.error()));
  co_return reply;
}

}  // namespace tovix::mail
