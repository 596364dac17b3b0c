// Account secrets: the cache in the bridge state, the key store for the
// password kind, the cloud for everything else; and the sign-out clean-up.
// No secret, `auth` object or token is ever logged.
#include "mail/secrets.hpp"

#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <future>
#include <thread>

#include "cloud/api.hpp"
#include "core/fs.hpp"

namespace tovix::mail {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kClearFailed = "没能清理钥匙环里的邮箱凭据";

// Runs a key store call on the blocking pool; nothing when it has not
// answered within the record's limit (a keyring waiting for its unlock
// prompt must not hold `mail_state`). The call itself is left to finish.
template <class T>
asio::awaitable<std::optional<T>> keyring_call(MailRecord& mail, std::function<T()> fn) {
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  struct Slot {
    std::mutex mu;
    std::optional<T> value;
  };
  auto ex = co_await asio::this_coro::executor;
  auto slot = std::make_shared<Slot>();
  auto done = std::make_shared<Done>(ex, 1);
  std::weak_ptr<Done> weak = done;
  mail.pool->post([slot, weak, fn = std::move(fn)] {
    std::optional<T> v;
    try {
      v.emplace(fn());
    } catch (...) {
    }
    {
      std::lock_guard lk(slot->mu);
      slot->value = std::move(v);
    }
    if (auto d = weak.lock()) d->try_send(boost::system::error_code{});
  });
  asio::steady_timer timer(ex, mail.credential_limit);
  auto finished = done->async_receive(asio::as_tuple(asio::use_awaitable));
  auto limit = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)co_await (std::move(finished) || std::move(limit));
  std::lock_guard lk(slot->mu);
  co_return std::move(slot->value);
}

const bj::object* auth_of(const bj::value& credential) {
  const auto* o = credential.if_object();
  const auto* auth = o ? o->if_contains("auth") : nullptr;
  return auth ? auth->if_object() : nullptr;
}

bool is_password_kind(const bj::value& credential) {
  const auto* auth = auth_of(credential);
  const auto* kind = auth ? auth->if_contains("kind") : nullptr;
  return kind && kind->is_string() && kind->get_string() == "password";
}

}  // namespace

bool cached_credential_usable(const bj::value& credential, std::uint64_t now) {
  if (is_password_kind(credential)) return true;
  const auto* auth = auth_of(credential);
  const auto* expires = auth ? auth->if_contains("expires") : nullptr;
  double at = 0;
  if (expires && expires->is_int64()) at = static_cast<double>(expires->get_int64());
  if (expires && expires->is_uint64()) at = static_cast<double>(expires->get_uint64());
  if (expires && expires->is_double()) at = expires->get_double();
  return at > static_cast<double>(now) + 120;
}

asio::awaitable<CredentialReply> load_mail_credential(MailRecord& mail, LocalMailState& state,
                                                      std::string_view account_id) {
  TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
  const std::string id(account_id);
  if (auto it = state.secrets.find(id); it != state.secrets.end()) {
    if (cached_credential_usable(it->second, mail.clock->unix_seconds())) co_return it->second;
  }

  const std::string target = platform::mail_credential_target(id);
  auto read = mail.credentials.read;
  std::function<Result<std::optional<std::string>>()> lookup = [read, target] { return read(target); };
  auto stored = co_await keyring_call(mail, std::move(lookup));
  if (stored && *stored && **stored && !(***stored).empty()) {
    boost::system::error_code ec;
    bj::value parsed = bj::parse(***stored, ec);
    if (!ec) {
      state.secrets[id] = parsed;
      co_return parsed;
    }
  }

  auto fetched = co_await cloud::api_get(mail.session, mail_account_path(id) + "/credential");
  if (!fetched) {
    const std::string& text = fetched.error().message;
    if (text.find("409") != std::string::npos)
      co_return std::unexpected(local_error_reply("auth", "授权已失效，请重新点「用 Outlook 登录」"));
    co_return std::unexpected(local_error_reply("network", text));
  }
  TOVIX_CO_TRY(check_session_unchanged(*mail.session, state.token));
  if (is_password_kind(*fetched)) {
    auto write = mail.credentials.write;
    std::string blob = bj::serialize(*fetched);
    std::function<Status()> store = [write, target, blob = std::move(blob)] { return write(target, blob); };
    auto written = co_await keyring_call(mail, std::move(store));
    if (!written || !*written) {
      spdlog::warn("mail: the credential of an account was not stored: {}",
                   written ? written->error().message : "the key store did not answer");
      co_return std::unexpected(local_error_reply("credential", "授权码没能存进系统钥匙环"));
    }
  }
  state.secrets[id] = *fetched;
  co_return std::move(*fetched);
}

asio::awaitable<void> delete_mail_credential(MailRecord& mail, std::string_view account_id) {
  auto remove = mail.credentials.remove;
  std::string target = platform::mail_credential_target(account_id);
  std::function<Status()> job = [remove, target] { return remove(target); };
  (void)co_await keyring_call(mail, std::move(job));  // outcome ignored
}

asio::awaitable<Status> clear_mail_credentials(MailRecord& mail) {
  auto clear = mail.credentials.clear;
  std::function<Status()> job = [clear] { return clear(); };
  auto cleared = co_await keyring_call(mail, std::move(job));
  if (!cleared || !*cleared) {
    spdlog::warn("mail: credentials not cleared: {}",
                 cleared ? cleared->error().message : "the key store did not answer");
    co_return fail("credential", std::string(kClearFailed));
  }
  co_return Status{};
}

Status clear_mail_credentials_blocking(const platform::CredentialStore& store, std::chrono::milliseconds limit) {
  // The call runs on a thread of its own that is left behind when it hangs.
  auto task = std::make_shared<std::packaged_task<Status()>>([clear = store.clear] { return clear(); });
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return fail("credential", std::string(kClearFailed));
  if (auto r = result.get(); !r) return fail("credential", std::string(kClearFailed) + "：" + r.error().message);
  return {};
}

asio::awaitable<LocalStatus> clear_local_accounts(MailRecord& mail, LocalMailState& state) {
  if (auto cleared = co_await clear_mail_credentials(mail); !cleared)
    co_return std::unexpected(local_error_reply("credential", cleared.error().message));
  bj::object clear;
  clear["cmd"] = "clear";
  TOVIX_CO_TRY(co_await run_local_mail_request(mail, std::move(clear)));
  state.secrets.clear();
  state.accounts.clear();
  state.owner.clear();
  state.token.clear();
  state.error.clear();
  state.progress = nullptr;
  if (mail.has_mail_accounts.exchange(false) && mail.mail_accounts_changed) mail.mail_accounts_changed();
  if (!atomic_write(owner_file(mail), ""))
    co_return std::unexpected(local_error_reply("store", "本地账号记录没能清除"));
  co_return LocalStatus{};
}

LocalStatus account_save_error(const Status& written) {
  if (written) return {};
  spdlog::warn("mail: owner file: {}", written.error().message);
  return std::unexpected(local_error_reply("store", "本地账号记录没能保存"));
}

asio::awaitable<void> note_account_failure(MailRecord& mail, LocalMailState& state, std::string_view account_id,
                                           const bj::object& reply) {
  const auto* code = reply.if_contains("code");
  const auto* error = reply.if_contains("error");
  if (code && code->is_string() && code->get_string() == "auth") {
    state.secrets.erase(std::string(account_id));
    co_await delete_mail_credential(mail, account_id);
    if (check_session_unchanged(*mail.session, state.token)) {
      bj::object body;
      body["status"] = "reauth";
      body["error"] = error && error->is_string() ? bj::value(error->get_string()) : bj::value(nullptr);
      auto posted = co_await cloud::api_post_json(mail.session, mail_account_path(account_id) + "/status", body);
      (void)posted;  // the report's outcome is not read
    }
  }
  state.error = error && error->is_string() ? std::string(error->get_string()) : std::string("邮箱暂时没连上");
}

}  // namespace tovix::mail
