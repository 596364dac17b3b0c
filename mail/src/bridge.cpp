// The local mail bridge: the library on the blocking pool, the session
// check, and the owner confirmation with its owner file.
#include "mail/bridge.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>

#include "cloud/api.hpp"
#include "core/fs.hpp"
#include "core/runtime.hpp"
#include "mail/secrets.hpp"

namespace tovix::mail {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kMaxOwnerFile = 64 * 1024;

// Unreserved characters (RFC 3986) stay; every other byte is %XX.
std::string encode_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

bj::object local_error_reply(std::string_view code, std::string_view error) {
  bj::object o;
  o["ok"] = false;
  o["code"] = code;
  o["error"] = error;
  return o;
}

asio::awaitable<LocalReply> run_local_mail_request(MailRecord& mail, bj::value request) {
  std::string text = bj::serialize(request);
  std::string reply;
  try {
    auto job = [call = mail.call, text = std::move(text)] { return call(text); };
    reply = co_await on_blocking_pool(*mail.pool, std::move(job));
  } catch (...) {
    co_return std::unexpected(local_error_reply("internal", "本地邮件没有回应"));
  }
  boost::system::error_code ec;
  bj::value parsed = bj::parse(reply, ec);
  // A reply that is no object is not a reply of the library's at all.
  if (ec || !parsed.is_object()) co_return std::unexpected(local_error_reply("internal", "本地邮件回话不完整"));
  auto& o = parsed.get_object();
  const auto* ok = o.if_contains("ok");
  if (ok && ok->is_bool() && ok->get_bool()) co_return std::move(o);
  co_return std::unexpected(std::move(o));
}

LocalStatus check_session_unchanged(const cloud::ApiSession& session, std::string_view token) {
  auto now = session.store->current_session_token();
  if (now && *now == token) return {};
  return std::unexpected(local_error_reply("session", kSessionChanged));
}

std::uint64_t unix_now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::filesystem::path owner_file(const MailRecord& mail) { return mail.folder / "owner"; }

std::string owner_text(std::string_view server, std::string_view slug) {
  return std::string(server) + "\n" + std::string(slug);
}

std::string mail_account_path(std::string_view id) { return "/space/mail/accounts/" + encode_segment(id); }

asio::awaitable<LocalStatus> ensure_local_owner(MailRecord& mail, LocalMailState& state) {
  if (!state.opened) {
    bj::object open;
    open["cmd"] = "open";
    open["dir"] = mail.folder.string();
    TOVIX_CO_TRY(co_await run_local_mail_request(mail, std::move(open)));
    state.opened = true;
  }

  auto token = mail.session->store->current_session_token();
  if (!token) {
    // A session.bin that could not be opened (its keyring still locked) is
    // not a sign-out: the mailbox of whoever that session was stays.
    if (!mail.session->store->session_unreadable()) {
      TOVIX_CO_TRY(co_await clear_local_accounts(mail, state));
    }
    co_return std::unexpected(local_error_reply("session", "请先登录 Tovix"));
  }
  const std::string t = *token;
  if (t == state.token && !state.owner.empty()) co_return LocalStatus{};

  auto me = co_await cloud::api_get(mail.session, "/auth/me");
  if (!me) {
    TOVIX_CO_TRY(check_session_unchanged(*mail.session, t));
    const std::string& text = me.error().message;
    if (text.find("401") != std::string::npos) {
      mail.session->store->clear_session();
      TOVIX_CO_TRY(co_await clear_local_accounts(mail, state));
    }
    co_return std::unexpected(local_error_reply("session", text));
  }
  TOVIX_CO_TRY(check_session_unchanged(*mail.session, t));
  const bj::value* slug = me->is_object() ? me->get_object().if_contains("slug") : nullptr;
  if (!slug || !slug->is_string() || slug->get_string().empty())
    co_return std::unexpected(local_error_reply("session", "没有登录账号"));

  std::string owner = owner_text(cloud::settings_text(*mail.session->store), slug->get_string());
  std::string on_file;
  if (auto bytes = read_file(owner_file(mail), kMaxOwnerFile)) {
    on_file = std::move(*bytes);
  } else if (bytes.error().code != "missing") {
    // Unknown is not "someone else": nothing is wiped on a guess.
    co_return account_save_error(std::unexpected(bytes.error()));
  }
  if (on_file != owner) {
    TOVIX_CO_TRY(co_await clear_local_accounts(mail, state));
  }
  TOVIX_CO_TRY(check_session_unchanged(*mail.session, t));
  TOVIX_CO_TRY(account_save_error(atomic_write(owner_file(mail), owner)));
  state.owner = std::move(owner);
  state.token = t;
  co_return LocalStatus{};
}

}  // namespace tovix::mail
