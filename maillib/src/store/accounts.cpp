// Accounts, the provider table and request credentials.
#include <fmt/format.h>

#include <array>

#include "lib/utext.hpp"
#include "maillib/accounts.hpp"
#include "maillib/args.hpp"
#include "maillib/store.hpp"

namespace tovix::maillib {

namespace {

// One mail domain and its servers. Ports are not stored here: resolve_mail_servers sets them by
// the table that matched. The views point at string literals, which live as long as the program.
struct Provider {
  std::string_view domain;
  std::string_view imap_host;
  std::string_view smtp_host;
};

// Microsoft's consumer mail: the business service's IMAP server and the
// consumer service's SMTP server; ports 993 and 587.
constexpr std::array<Provider, 4> microsoft = {{
    {"outlook.com", "outlook.office365.com", "smtp-mail.outlook.com"},
    {"hotmail.com", "outlook.office365.com", "smtp-mail.outlook.com"},
    {"live.com", "outlook.office365.com", "smtp-mail.outlook.com"},
    {"msn.com", "outlook.office365.com", "smtp-mail.outlook.com"},
}};

// Chinese web mail; ports 993 and 465. QQ Mail's VIP and Foxmail domains use
// the main domain's servers.
constexpr std::array<Provider, 8> chinese = {{
    {"qq.com", "imap.qq.com", "smtp.qq.com"},
    {"vip.qq.com", "imap.qq.com", "smtp.qq.com"},
    {"foxmail.com", "imap.qq.com", "smtp.qq.com"},
    {"163.com", "imap.163.com", "smtp.163.com"},
    {"126.com", "imap.126.com", "smtp.126.com"},
    {"yeah.net", "imap.yeah.net", "smtp.yeah.net"},
    {"sina.com", "imap.sina.com", "smtp.sina.com"},
    {"aliyun.com", "imap.aliyun.com", "smtp.aliyun.com"},
}};

// Trims Unicode white space and the separators U+001C..U+001F, then lowers.
std::string normalise_server(std::string_view s) { return utext::to_lower(mime_detail::trim_extended_space(s)); }

bool server_chars_ok(std::string_view host) {
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<MailServers, std::string> resolve_mail_servers(std::string_view address, std::string_view imap_host,
                                                             std::string_view smtp_host) {
  // The last '@' splits the address. Without one the whole text is taken as the domain, so plain
  // "qq.com" resolves too.
  auto at = address.rfind('@');
  std::string domain = utext::to_lower(at == std::string_view::npos ? address : address.substr(at + 1));
  std::string imap = normalise_server(imap_host);
  std::string smtp = normalise_server(smtp_host);

  if (!imap.empty() && !smtp.empty()) {
    for (const std::string* host : {&imap, &smtp})
      if (!server_chars_ok(*host)) return std::unexpected(fmt::format("「{}」不是一个服务器地址", *host));
    // Port 465 makes smtp_open use TLS from the first byte, so a typed-in SMTP server has to
    // support that.
    return MailServers{imap, smtp, 993, 465};
  }
  // At this point at most one host is filled in. Half a pair is refused even for a known domain,
  // so that the typed host is not silently ignored.
  if (!imap.empty() || !smtp.empty()) return std::unexpected(std::string("自定义服务器要把 IMAP 和 SMTP 两个都填上"));
  // Whole domains are compared: "vip.qq.com" is found because it has its own row, while other
  // subdomains are not.
  for (const auto& p : microsoft)
    if (p.domain == domain) return MailServers{std::string(p.imap_host), std::string(p.smtp_host), 993, 587};
  for (const auto& p : chinese)
    if (p.domain == domain) return MailServers{std::string(p.imap_host), std::string(p.smtp_host), 993, 465};
  return std::unexpected(fmt::format(
      "不认识 {} 的服务器，填一下 IMAP 和 SMTP 服务器地址（邮箱设置里「IMAP/SMTP 服务」那一页写着）", domain));
}

// A database failure returns through TOVIX_TRY; found staying empty means the query worked and the
// id does not exist, which is reported as not_found.
MailResult<MailAccount> load_account(std::string_view id) {
  std::optional<MailAccount> found;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(
        db.prepare("SELECT id, address, imap_host, imap_port, smtp_host, smtp_port FROM accounts WHERE id = ?"));
    stmt.bind(1, id);
    return each_row(stmt, [&](RowReader& r) {
      // The initialiser follows the field order of MailAccount, with both hosts before both ports,
      // so column 4 is read ahead of column 3.
      found = MailAccount{r.text(0), r.text(1), r.text(2), r.text(4), r.u16(3), r.u16(5)};
    });
  }));
  if (!found) return mail_failure(kind::not_found, fmt::format("没有「{}」这个邮箱账号", id));
  return std::move(*found);
}

MailResult<MailAuth> request_credentials(const bj::object& request, std::string_view default_user) {
  static const bj::object empty;
  // A missing or non-object "auth" is read as an empty object and so ends in the auth.kind refusal
  // below.
  const bj::object* auth = &empty;
  if (auto it = request.find("auth"); it != request.end() && it->value().is_object()) auth = &it->value().get_object();

  MailAuth out;
  out.user = text_arg(*auth, "user");
  if (out.user.empty()) out.user = std::string(default_user);
  std::string kind_text = text_arg(*auth, "kind");
  // Names the member that must be present, "token" or "secret". Either value lands in out.secret,
  // and out.kind tells authenticate how to use it.
  std::string_view key;
  if (kind_text == "xoauth2") {
    out.kind = MailAuth::Kind::xoauth2;
    key = "token";
  } else if (kind_text == "password") {
    out.kind = MailAuth::Kind::password;
    key = "secret";
  } else {
    return std::unexpected(mail_value_error("auth.kind 只能是 password 或 xoauth2"));
  }
  auto secret = TOVIX_TRY(required_text_arg(*auth, key));
  out.secret = std::move(secret);
  return out;
}

MailStatus upsert_account(const MailAccount& a) {
  return with_mail_db([&](Db& db) -> MailStatus {
    // Stays false for a new id, and when just the SMTP host or a port changes. Another address or
    // IMAP host means a different mailbox, whose stored mail no longer applies.
    bool purge = false;
    {
      // The inner block finalises this SELECT before the transaction begins.
      auto stmt = TOVIX_TRY(db.prepare("SELECT address, imap_host FROM accounts WHERE id = ?"));
      stmt.bind(1, a.id);
      TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
        std::string address = r.text(0);
        std::string imap_host = r.text(1);
        purge = address != a.address || imap_host != a.imap_host;
      }));
    }

    // The deletes and the upsert succeed or fail together. An early return destroys tx, which
    // rolls back and leaves the old account with its mail.
    auto tx = TOVIX_TRY(Transaction::begin(db));
    if (purge) {
      // The folder probe and refresh times describe the old server's folders:
      // kept, the probe would stop the next synchronisation from discovering
      // the new server's folders at all.
      for (const char* sql : {"DELETE FROM messages WHERE account = ?", "DELETE FROM folders WHERE account = ?",
                              "DELETE FROM contacts WHERE account = ?", "DELETE FROM folder_probe WHERE account = ?",
                              "DELETE FROM folder_refresh WHERE account = ?"}) {
        auto stmt = TOVIX_TRY(db.prepare(sql));
        // Deleting messages also removes their bodies and HTML through the foreign keys. Drafts,
        // verdicts and colours hang on the account row and stay.
        TOVIX_TRY(stmt.bind(1, a.id).run());
      }
    }
    // An upsert changes the row in place. INSERT OR REPLACE would delete the account row first,
    // and the cascades would take its folders, messages and drafts along.
    auto stmt = TOVIX_TRY(db.prepare(
        "INSERT INTO accounts (id, address, imap_host, imap_port, smtp_host, smtp_port) VALUES (?,?,?,?,?,?) ON "
        "CONFLICT(id) DO UPDATE SET address=excluded.address, imap_host=excluded.imap_host, "
        "imap_port=excluded.imap_port, smtp_host=excluded.smtp_host, smtp_port=excluded.smtp_port"));
    TOVIX_TRY(stmt.bind(1, a.id)
                  .bind(2, a.address)
                  .bind(3, a.imap_host)
                  .bind(4, std::int64_t(a.imap_port))
                  .bind(5, a.smtp_host)
                  .bind(6, std::int64_t(a.smtp_port))
                  .run());
    return tx.commit();
  });
}

MailResult<bool> cmd_account_remove(std::string_view id) {
  return with_mail_db([&](Db& db) -> MailResult<bool> {
    auto stmt = TOVIX_TRY(db.prepare("DELETE FROM accounts WHERE id = ?"));
    TOVIX_TRY(stmt.bind(1, id).run());
    // changes() counts the rows of the DELETE itself, not those the foreign keys remove with it: 1
    // for a known id, 0 for an unknown one, which returns false and is no error.
    return db.changes() != 0;
  });
}

bj::object account_json(const MailAccount& a) {
  bj::object o;
  o["id"] = a.id;
  o["address"] = a.address;
  o["imapHost"] = a.imap_host;
  o["imapPort"] = a.imap_port;
  o["smtpHost"] = a.smtp_host;
  o["smtpPort"] = a.smtp_port;
  return o;
}

}  // namespace tovix::maillib
