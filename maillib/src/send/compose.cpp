// Composing mail.
#include "send/compose.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"

namespace tovix::maillib {

namespace {

// "^[^@\s<>]+@[^@\s<>]+\.[^@\s<>]+$", for addresses that hold only printable
// ASCII (the only ones taken here; see check_recipients).
bool matches_address_pattern(std::string_view a) {
  // Traced on the domain alone: b.c passes through its middle dot, while .com and b. fail because
  // the loop tests neither the first nor the last character. The bound is written i + 1 < size so
  // that an empty domain cannot wrap the unsigned subtraction.
  auto at = a.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  std::string_view domain = a.substr(at + 1);
  if (domain.find('@') != std::string_view::npos) return false;
  for (char c : a)
    if (c == ' ' || c == '<' || c == '>') return false;
  // A dot with at least one character on each side.
  for (std::size_t i = 1; i + 1 < domain.size(); ++i)
    if (domain[i] == '.') return true;
  return false;
}

// Printable ASCII only. The submission carries no SMTPUTF8, and a non-ASCII
// address would reach the To header as encoded words, which no reader takes
// for an address; control characters never belong in one.
bool printable_ascii(std::string_view a) {
  for (unsigned char c : a)
    if (c < 0x20 || c >= 0x80) return false;
  return true;
}

std::string joined(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v[i];
  }
  return out;
}

// Control characters other than the tab never belong in a header value.
std::string without_controls(std::string_view v) {
  // Dropping CR and LF keeps a value on its own header line; otherwise the text after a line break
  // would be read as a further header.
  std::string out;
  out.reserve(v.size());
  for (unsigned char c : v)
    if (c >= 0x20 || c == '\t') out.push_back(static_cast<char>(c));
  return out;
}

// Returns plain ASCII as it is and writes anything else as encoded words. A value containing =? is
// encoded too, or a reader would decode it as an encoded word. The test looks at the raw value, so
// one that held a line break is encoded even though the break has been removed.
std::string header_value(std::string_view raw) {
  bool plain = ascii::is_ascii(raw) && raw.find_first_of("\r\n") == std::string_view::npos &&
               raw.find("=?") == std::string_view::npos;
  std::string value = without_controls(raw);
  if (plain) return value;
  // Chunks of whole characters of at most 33 bytes, each an encoded word.
  std::string out;
  std::size_t start = 0, i = 0;
  auto flush = [&](std::size_t end) {
    if (end == start) return;
    // A further word goes on a folded line; readers drop the white space between adjacent encoded
    // words, so the text joins up again.
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?b?" + base64::encode(std::string_view(value).substr(start, end - start)) + "?=";
    start = end;
  };
  while (i < value.size()) {
    std::size_t next = i;
    (void)utf8::next_scalar(value, next);
    // Flushes before the character that would pass 33 bytes. Eleven 3-byte characters fill a
    // chunk; with the twelfth the span is 36, (36 + 2) / 3 is 12, and the eleven go out. Their 44
    // base64 characters and 12 of framing make 56, under the limit of 75 for an encoded word.
    if ((next - start + 2) / 3 > 11) flush(i);
    i = next;
  }
  flush(value.size());
  return out;
}

// MIME allows at most 76 base64 characters to a line, which is 57 input bytes. Sixty bytes give 80
// characters, so one line of 76 and one of 4.
std::string base64_lines(std::string_view bytes) {
  std::string b = base64::encode(bytes), out;
  for (std::size_t i = 0; i < b.size(); i += 76) {
    out += std::string_view(b).substr(i, 76);
    out += "\r\n";
  }
  return out;
}

}  // namespace

// One bad address fails the whole list. Entries without an address are skipped, so the result can
// be empty; compose_mail decides whether that is allowed.
MailResult<std::vector<std::string>> check_recipients(std::string_view list) {
  std::vector<std::string> out;
  for (auto& a : parse_address_list(list)) {
    if (a.address.empty()) continue;
    // The order matters: the pattern check looks for no white space but the space, and relies on
    // tabs and line breaks having been refused first.
    if (!printable_ascii(a.address) || !matches_address_pattern(a.address))
      return mail_failure(kind::value_error, fmt::format("「{}」不是一个邮箱地址", a.address));
    out.push_back(std::move(a.address));
  }
  return out;
}

MailResult<std::optional<ReplyTarget>> load_reply_target(std::int64_t id) {
  return with_mail_db([&](Db& db) -> MailResult<std::optional<ReplyTarget>> {
    auto stmt = TOVIX_TRY(db.prepare("SELECT message_id, refs, subject FROM messages WHERE id = ?"));
    stmt.bind(1, id);
    std::optional<ReplyTarget> out;
    TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
      if (!out) out = ReplyTarget{r.text(0), r.text(1), r.text(2)};
    }));
    return out;
  });
}

// The line of two hyphens and a space is the usual signature separator, which many mail readers
// recognise. An empty base leaves out the sentence about reporting abuse.
std::string mail_footer(std::string_view public_url) {
  std::string_view base = public_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string report = base.empty() ? std::string() : fmt::format("收到骚扰或滥用邮件，请举报：{}/report", base);
  return fmt::format("\n\n-- \n这封邮件由 Tovix（AI 助理）起草，经发件人本人确认后发出。{}\n", report);
}

// The counter separates ids made at the same clock reading, and the process id separates processes
// running at once. A clock before the epoch counts as 0, which keeps a minus sign out of the id.
std::string new_message_id(std::string_view sender) {
  static std::atomic<std::uint64_t> counter{0};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  long long stamp = ns.count() < 0 ? 0 : ns.count();
  auto at = sender.rfind('@');
  std::string_view domain = at == std::string_view::npos ? sender : sender.substr(at + 1);
  return fmt::format("<{}.{}.{}@{}>", stamp, ::getpid(), counter.fetch_add(1), domain);
}

std::string date_header_text() {
  // English names whatever the process's locale.
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // The offset in minutes is made positive before it is split, or both halves would carry a sign.
  // For -12600 seconds it is -210 minutes, giving the sign - and 210, written -0330.
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}", days[tm.tm_wday], tm.tm_mday,
                     months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60, off % 60);
}

// Writes the headers in the order given, then picks the transfer encoding from the body. Every
// value passes through header_value, so callers hand over raw text.
std::string build_mime_message(const HeaderList& headers, std::string_view body) {
  std::string out;
  for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, header_value(value));
  out += "MIME-Version: 1.0\r\n";

  std::string text(body);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::string normal;
  bool short_lines = true;
  for (std::string_view line : split_text_lines(text)) {
    // One line of 79 bytes, or one non-ASCII character anywhere, puts the whole body in base64;
    // lines of up to 78 ASCII bytes go out as 7bit.
    if (line.size() > 78) short_lines = false;
    normal += line;
    normal += "\r\n";
  }
  bool seven_bit = short_lines && ascii::is_ascii(normal);
  out += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
  if (seven_bit) return out + "Content-Transfer-Encoding: 7bit\r\n\r\n" + normal;
  return out + "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(normal);
}

// Checks run before anything is built, and the first failure is returned. The message id and the
// address headers are kept in the result as well as in the bytes, for cmd_send to report and
// record.
MailResult<ComposedMail> compose_mail(const MailAccount& account, const OutgoingMail& mail) {
  ComposedMail m;
  m.to = TOVIX_TRY(check_recipients(mail.to));
  m.cc = TOVIX_TRY(check_recipients(mail.cc));
  if (m.to.empty()) return mail_failure(kind::value_error, "收件人要填");
  // To and Cc count together, repeated addresses included: 15 and 6 make 21 and are refused.
  if (m.to.size() + m.cc.size() > max_recipients)
    return mail_failure(kind::value_error, fmt::format("一封最多 {} 个收件人", max_recipients));
  if (utf8::trim(mail.body).empty()) return mail_failure(kind::value_error, "正文是空的");
  std::string subject(utf8::first(utf8::trim(mail.subject), max_subject_chars));

  std::string in_reply_to, references;
  if (mail.reply_to) {
    auto target = TOVIX_TRY(load_reply_target(*mail.reply_to));
    if (!target) return mail_failure(kind::not_found, "要回的那封信本地没有了");
    in_reply_to = target->message_id;
    // The thread so far, then the message answered: refs <a> <b> and id <c> give <a> <b> <c>. The
    // trim removes the leading space when there are no refs.
    references = std::string(utf8::trim(mail_collapse_whitespace(target->refs) + " " + target->message_id));
    // The answered subject is used only when the caller gave none, and an existing Re: in any
    // letter case is not doubled.
    if (subject.empty())
      subject = ascii::istarts_with(target->subject, "re:") ? target->subject : "Re: " + target->subject;
  }
  if (subject.empty()) return mail_failure(kind::value_error, "主题要填");

  std::string body = mail.body;
  // Added after the empty-body check, so the footer alone never passes for a body.
  if (mail.tovix_drafted) body += mail_footer(mail.public_url);
  m.message_id = new_message_id(account.address);
  m.to_header = joined(m.to, ", ");
  m.cc_header = joined(m.cc, ", ");

  HeaderList headers = {{"From", account.address}, {"To", m.to_header}};
  if (!m.cc.empty()) headers.emplace_back("Cc", m.cc_header);
  headers.emplace_back("Subject", subject);
  headers.emplace_back("Date", date_header_text());
  headers.emplace_back("Message-ID", m.message_id);
  // An answered message without an id gets neither threading header.
  if (!in_reply_to.empty()) {
    headers.emplace_back("In-Reply-To", in_reply_to);
    headers.emplace_back("References", references);
  }
  m.bytes = build_mime_message(headers, body);
  return m;
}

}  // namespace tovix::maillib
