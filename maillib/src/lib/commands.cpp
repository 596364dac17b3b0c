// The command table: each request's `cmd` picks one row; the row reads its
// arguments and runs the body, inline here or in the store, or through the
// transport table for the commands that need a mail server.
#include <fmt/format.h>

#include <array>

#include "core/utf8.hpp"
#include "lib/utext.hpp"
#include "maillib/accounts.hpp"
#include "maillib/args.hpp"
#include "maillib/drafts.hpp"
#include "maillib/mail.hpp"
#include "maillib/store.hpp"
#include "maillib/transport.hpp"
#include "store/commands.hpp"

#ifndef TOVIX_MAIL_PUBLIC_URL
#error "TOVIX_MAIL_PUBLIC_URL names the public website address used when a send request gives none"
#endif

namespace tovix::maillib {

namespace {

struct Call {
  const bj::object& req;
  std::uint64_t stop_context;
  StopCheck stop_check;
};

using Result = MailResult<bj::value>;

bj::value empty_result() { return bj::object(); }

template <class T>
Result wrap(MailResult<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return bj::value(std::move(*r));
}

Result wrap(MailStatus r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return empty_result();
}

Result one_key(std::string_view key, bj::value v) {
  bj::object o;
  o[key] = std::move(v);
  return o;
}

// ---- store and account commands ----

Result run_open(const Call& c) {
  auto dir = TOVIX_TRY(required_text_arg(c.req, "dir"));
  return wrap(open_mail_db(dir));
}

Result run_version(const Call&) { return one_key("src", "tovix-mail-src:dev"); }

Result run_accounts(const Call&) { return wrap(cmd_accounts()); }

Result run_clear(const Call&) { return wrap(cmd_clear()); }

Result run_account_upsert(const Call& c) {
  auto address = TOVIX_TRY(required_text_arg(c.req, "address"));
  std::string normalised = utext::to_lower(utf8::trim(address));
  auto servers = resolve_mail_servers(normalised, text_arg(c.req, "imapHost"), text_arg(c.req, "smtpHost"));
  if (!servers) return std::unexpected(mail_value_error(servers.error()));

  MailAccount a;
  a.id = text_arg(c.req, "id");
  if (a.id.empty()) a.id = normalised;
  a.address = normalised;
  a.imap_host = servers->imap_host;
  a.smtp_host = servers->smtp_host;
  a.imap_port = servers->imap_port;
  a.smtp_port = servers->smtp_port;
  auto port = [&](std::string_view key, std::uint16_t& into) {
    if (auto p = int_arg(c.req, key); p && *p >= 0 && *p <= 65535) into = std::uint16_t(*p);
  };
  port("imapPort", a.imap_port);
  port("smtpPort", a.smtp_port);

  TOVIX_TRY(upsert_account(a));
  return one_key("account", account_json(a));
}

Result run_account_remove(const Call& c) {
  auto id = TOVIX_TRY(required_text_arg(c.req, "account"));
  return one_key("removed", TOVIX_TRY(cmd_account_remove(id)));
}

// The account named by the required `account` and the request's credentials.
MailResult<std::pair<MailAccount, MailAuth>> account_and_auth(const bj::object& req) {
  auto id = TOVIX_TRY(required_text_arg(req, "account"));
  auto account = TOVIX_TRY(load_account(id));
  auto auth = TOVIX_TRY(request_credentials(req, account.address));
  return std::pair{std::move(account), std::move(auth)};
}

Result run_check_login(const Call& c) {
  auto [account, auth] = TOVIX_TRY(account_and_auth(c.req));
  return wrap(mail_transport().check_login(account, auth));
}

Result run_sync(const Call& c) {
  auto [account, auth] = TOVIX_TRY(account_and_auth(c.req));
  return wrap(mail_transport().sync(account, auth, flag_arg(c.req, "refresh"), flag_arg(c.req, "inboxOnly")));
}

Result run_wait_inbox(const Call& c) {
  auto [account, auth] = TOVIX_TRY(account_and_auth(c.req));
  auto w = TOVIX_TRY(mail_transport().wait_inbox(account, auth, c.stop_context, c.stop_check));
  bj::object o;
  o["changed"] = w.changed;
  o["mode"] = w.mode;
  return o;
}

// ---- messages ----

Result run_list(const Call& c) { return wrap(cmd_list(c.req)); }

Result run_head(const Call& c) {
  auto id = int_arg(c.req, "id");
  if (!id) return std::unexpected(mail_value_error("缺参数 id"));
  auto rows = TOVIX_TRY(cmd_head(*id));
  if (rows.empty()) return mail_failure(kind::not_found, "本地没有这封信");
  return one_key("message", std::move(rows.back()));
}

Result run_read(const Call& c) {
  auto id = int_arg(c.req, "id");
  if (!id) return std::unexpected(mail_value_error("缺参数 id"));
  return wrap(mail_transport().read(*id, flag_arg(c.req, "rich"), c.req));
}

Result run_mark(const Call& c) {
  auto ids = TOVIX_TRY(ids_arg(c.req));
  return wrap(mail_transport().mark(ids, int_arg(c.req, "color"), tri_flag_arg(c.req, "seen"),
                                    tri_flag_arg(c.req, "star"), c.req));
}

Result run_move(const Call& c) {
  auto ids = TOVIX_TRY(ids_arg(c.req));
  auto to = TOVIX_TRY(required_text_arg(c.req, "to"));
  return wrap(mail_transport().move(ids, to, c.req));
}

Result run_folders(const Call& c) { return wrap(cmd_folders(text_arg(c.req, "account"))); }

Result run_send(const Call& c) {
  auto id = TOVIX_TRY(required_text_arg(c.req, "account"));
  auto account = TOVIX_TRY(load_account(id));

  OutgoingMail mail;
  mail.to = text_arg(c.req, "to");
  mail.cc = text_arg(c.req, "cc");
  mail.subject = text_arg(c.req, "subject");
  mail.body = text_arg(c.req, "body");
  mail.reply_to = int_arg(c.req, "replyTo");
  mail.tovix_drafted = flag_arg(c.req, "tovixDrafted");
  auto url = c.req.find("publicUrl");
  mail.public_url = url != c.req.end() && url->value().is_string() ? std::string(url->value().get_string())
                                                                   : std::string(TOVIX_MAIL_PUBLIC_URL);
  mail.draft_id = text_arg(c.req, "draftId");

  // A draft whose last sending may have gone out is never sent again.
  bool held = TOVIX_TRY(draft_held(mail.draft_id));
  if (held) return mail_failure(kind::smtp_maybe_sent, "先看已发送");

  auto auth = TOVIX_TRY(request_credentials(c.req, account.address));
  auto sent = mail_transport().send(account, mail, auth);
  if (sent) return bj::value(std::move(*sent));
  if (error_kind(sent.error()) == kind::smtp_maybe_sent && !mail.draft_id.empty()) {
    TOVIX_TRY(hold_draft(mail.draft_id));
  }
  return std::unexpected(std::move(sent.error()));
}

// ---- drafts ----

Result run_draft_save(const Call& c) {
  auto id = TOVIX_TRY(required_text_arg(c.req, "account"));
  auto account = TOVIX_TRY(load_account(id));
  Draft d;
  d.account = account.id;
  d.id = text_arg(c.req, "id");
  if (d.id.empty()) d.id = new_draft_id();
  d.reply_to = int_arg(c.req, "replyTo");
  d.to = text_arg(c.req, "to");
  d.cc = text_arg(c.req, "cc");
  d.subject = text_arg(c.req, "subject");
  d.body = text_arg(c.req, "body");
  d.tovix_drafted = flag_arg(c.req, "tovixDrafted");
  return one_key("draft", TOVIX_TRY(save_draft(d)));
}

Result run_draft_list(const Call& c) { return one_key("drafts", TOVIX_TRY(cmd_draft_list(c.req))); }

Result run_draft_delete(const Call& c) {
  auto id = TOVIX_TRY(required_text_arg(c.req, "id"));
  return one_key("deleted", TOVIX_TRY(cmd_draft_delete(id)));
}

// ---- judgements ----

Result run_judge_queue(const Call& c) { return wrap(cmd_judge_queue(text_arg(c.req, "account"), c.req)); }
Result run_judge_pending(const Call& c) { return wrap(cmd_judge_pending(text_arg(c.req, "account"))); }
Result run_judge_save(const Call& c) { return wrap(cmd_judge_save(text_arg(c.req, "account"), c.req)); }
Result run_judgements(const Call&) { return wrap(read_judgements()); }

// ---- local chats ----

Result run_chat_save(const Call& c) {
  auto rows = c.req.find("rows");
  if (rows == c.req.end() || !rows->value().is_array()) return std::unexpected(mail_value_error("缺参数 rows"));
  std::string chat = text_arg(c.req, "chat");
  std::string project = text_arg(c.req, "project");
  if (chat.empty() || project.empty()) return std::unexpected(mail_value_error("缺参数 chat / project"));
  return wrap(cmd_chat_save(chat, project, rows->value().get_array(), c.req));
}

Result run_chat_load(const Call& c) { return wrap(cmd_chat_load(c.req)); }
Result run_chat_drop(const Call& c) { return wrap(cmd_chat_drop(c.req)); }
Result run_chat_list(const Call&) { return wrap(cmd_chat_list()); }

Result run_chat_search(const Call& c) {
  auto limit = int_arg(c.req, "limit");
  return wrap(cmd_chat_search(text_arg(c.req, "q"), limit && *limit >= 0 ? *limit : 50));
}

struct Command {
  std::string_view name;
  Result (*run)(const Call&);
};

constexpr std::array<Command, 29> commands = {{
    {"open", run_open},
    {"version", run_version},
    {"accounts", run_accounts},
    {"account_upsert", run_account_upsert},
    {"account_remove", run_account_remove},
    {"check_login", run_check_login},
    {"sync", run_sync},
    {"wait_inbox", run_wait_inbox},
    {"list", run_list},
    {"search", run_list},
    {"head", run_head},
    {"read", run_read},
    {"mark", run_mark},
    {"move", run_move},
    {"send", run_send},
    {"folders", run_folders},
    {"draft_save", run_draft_save},
    {"draft_list", run_draft_list},
    {"draft_delete", run_draft_delete},
    {"judge_queue", run_judge_queue},
    {"judge_pending", run_judge_pending},
    {"judge_save", run_judge_save},
    {"judgements", run_judgements},
    {"chat_save", run_chat_save},
    {"chat_load", run_chat_load},
    {"chat_drop", run_chat_drop},
    {"chat_list", run_chat_list},
    {"chat_search", run_chat_search},
    {"clear", run_clear},
}};

}  // namespace

MailResult<bj::value> mail_dispatch(const bj::object& request, std::uint64_t stop_context, StopCheck stop_check) {
  std::string name = text_arg(request, "cmd");
  for (const auto& command : commands)
    if (command.name == name) return command.run(Call{request, stop_context, stop_check});
  return std::unexpected(mail_value_error(fmt::format("不认识的命令「{}」", name)));
}

// ---- inline store bodies ----

MailResult<bj::object> cmd_accounts() {
  bj::array ids;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(db.prepare("SELECT id FROM accounts"));
    return each_row(stmt, [&](RowReader& r) { ids.emplace_back(r.text(0)); });
  }));
  bj::object out;
  out["accounts"] = std::move(ids);
  return out;
}

MailStatus cmd_clear() {
  return with_mail_db([](Db& db) -> MailStatus {
    // Secure deletion overwrites what is deleted; the checkpoint empties the
    // write-ahead log and the vacuum rebuilds the file. Both deletes are one
    // transaction, so a failure never leaves the accounts gone but the chats kept.
    TOVIX_TRY(db.exec("PRAGMA secure_delete=ON"));
    {
      auto tx = TOVIX_TRY(Transaction::begin(db));
      TOVIX_TRY(db.exec("DELETE FROM accounts; DELETE FROM local_chats;"));
      TOVIX_TRY(tx.commit());
    }
    TOVIX_TRY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    return db.exec("VACUUM");
  });
}

}  // namespace tovix::maillib
