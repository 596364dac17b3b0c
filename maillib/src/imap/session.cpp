// The IMAP session: greeting, capabilities, login, tagged commands.
#include <openssl/evp.h>

#include <optional>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "imap/text.hpp"
#include "maillib/imap.hpp"
#include "wire/text.hpp"

namespace tovix::maillib {

using detail::utf8_lossy;

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The size a line announces with a trailing {n} or {+n} (or ~{n}), if any.
std::optional<std::string_view> literal_marker(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  auto open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view inner = line.substr(open + 1, line.size() - open - 2);
  if (!inner.empty() && inner[0] == '+') inner.remove_prefix(1);
  if (!all_digits(inner)) return std::nullopt;
  return inner;
}

bool needs_quoting(std::string_view user) {
  if (user.empty()) return true;
  for (unsigned char c : user) {
    if (c <= 0x20 || c > 0x7E) return true;
    switch (c) {
      case '(':
      case ')':
      case '{':
      case '%':
      case '*':
      case '"':
      case '\\':
      case ']': return true;
      default: break;
    }
  }
  return false;
}

}  // namespace

ImapSession::ImapSession(MailStream stream, ImapLimits l) : reader(std::move(stream)), limits(l) {}

std::string ImapSession::next_tag() { return fmt::format("RS{:04}", ++tag_counter); }

std::unique_lock<std::mutex> imap_lock() {
  static std::mutex m;
  return std::unique_lock(m);
}

std::string imap_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string repr_text(std::string_view bytes) {
  bool has_single = bytes.find('\'') != std::string_view::npos;
  bool has_double = bytes.find('"') != std::string_view::npos;
  char quote = has_single && !has_double ? '"' : '\'';
  std::string out = "b";
  out.push_back(quote);
  for (unsigned char c : bytes) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c == static_cast<unsigned char>(quote)) {
          out.push_back('\\');
          out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back(quote);
  return out;
}

std::string login_failure_message(AuthKind kind, std::string_view why) {
  std::string msg =
      kind == AuthKind::xoauth2
          ? "邮箱授权失效了，要重新授权一次"
          : "邮箱登不上：账号或授权码不对，或者邮箱设置里还没开 IMAP/SMTP 服务。注意填的是「授权码」，不是登录密码";
  if (!why.empty()) msg += "（" + detail::first_chars(why, 120) + "）";
  return msg;
}

std::string xoauth2_initial_response(std::string_view user, std::string_view token) {
  std::string raw = "user=";
  raw += user;
  raw +=
      "\x01"
      "auth=Bearer ";
  raw += token;
  raw += "\x01\x01";
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

WireResult<std::vector<ResponseLine>> wire_read_response(ImapSession& s) {
  std::vector<ResponseLine> lines;
  std::size_t total = 0;
  for (;;) {
    auto raw = TOVIX_TRY(s.reader.read_line(s.limits.line));
    if (raw.empty()) return mail_fault("abort", "socket error: EOF");
    std::string line = std::move(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    total += line.size();

    ResponseLine rl{std::move(line), std::nullopt};
    if (auto digits = literal_marker(rl.line)) {
      // A size with more digits than fit is over the limit as well.
      std::size_t size = 0;
      bool over = digits->size() > 18;
      if (!over) {
        size = std::stoull(std::string(*digits));
        over = size > s.limits.literal;
      }
      if (over)
        return mail_fault("error", fmt::format("服务器要发 {} 字节，超过 {} 的上限", *digits, s.limits.literal));
      if (total + size > s.limits.response)
        return mail_fault("error", fmt::format("服务器的一条回应超过 {} 字节的上限", s.limits.response));
      auto lit = TOVIX_TRY(s.reader.read_exact(size));
      if (lit.size() < size) return mail_fault("abort", "socket error: EOF");
      total += size;
      rl.literal = std::move(lit);
      lines.push_back(std::move(rl));
      continue;
    }
    if (total > s.limits.response)
      return mail_fault("error", fmt::format("服务器的一条回应超过 {} 字节的上限", s.limits.response));
    lines.push_back(std::move(rl));
    return lines;
  }
}

WireResult<ImapResponse> imap_read_tagged(ImapSession& s, std::string_view tag, std::string_view command) {
  std::string_view verb = command.substr(0, command.find(' '));
  const std::string prefix = std::string(tag) + " ";
  ImapResponse out;
  std::size_t collected = 0;
  std::size_t responses = 0;
  for (;;) {
    auto resp = TOVIX_TRY(wire_read_response(s));
    std::vector<ResponseLine>& lines = resp;
    // Everything read for the command counts, skipped lines and continuation
    // requests included, so an endless stream of them ends too.
    for (const auto& l : lines) collected += l.line.size() + (l.literal ? l.literal->size() : 0);
    if (collected > s.limits.command || ++responses > s.limits.responses)
      return mail_fault("error", fmt::format("服务器对一条命令的回应超过了上限（{} 字节，{} 条）", s.limits.command,
                                             s.limits.responses));
    std::string_view first = lines.front().line;

    if (first.starts_with(prefix)) {
      std::string_view rest = first.substr(prefix.size());
      auto sp = rest.find(' ');
      out.status = utf8_lossy(rest.substr(0, sp));
      out.status_text = sp == std::string_view::npos ? std::string() : std::string(rest.substr(sp + 1));
      if (out.status == "BAD")
        return mail_fault("error", fmt::format("{} command error: BAD [{}]", verb, repr_text(out.status_text)));
      return out;
    }

    if (first.starts_with("* ")) {
      std::string_view rest = first.substr(2);
      auto sp1 = rest.find(' ');
      std::string_view p1 = rest.substr(0, sp1);
      std::optional<std::string_view> p2, p3;
      if (sp1 != std::string_view::npos) {
        std::string_view after = rest.substr(sp1 + 1);
        auto sp2 = after.find(' ');
        p2 = after.substr(0, sp2);
        if (sp2 != std::string_view::npos) p3 = after.substr(sp2 + 1);
      }
      std::string name, data;
      if (all_digits(p1) && p2) {
        name = std::string(*p2);
        data = std::string(p1);
        if (p3) {
          data += ' ';
          data += *p3;
        }
      } else {
        name = std::string(p1);
        data = sp1 == std::string_view::npos ? std::string() : std::string(rest.substr(sp1 + 1));
      }
      name = ascii::uppered(utf8_lossy(name));
      if (name == "BYE" && verb != "LOGOUT") return mail_fault("abort", repr_text(data));

      lines.front().line = std::move(data);
      out.untagged.push_back(UntaggedResponse{std::move(name), std::move(lines)});
      continue;
    }

    if (first.starts_with("+")) {
      TOVIX_TRY(wire_send(s.reader.stream(), "\r\n"));
      continue;
    }
    // Anything else (an empty line, a stray line) is skipped.
  }
}

WireResult<ImapResponse> imap_command(ImapSession& s, std::string_view command) {
  // A command is one line: CR, LF or NUL inside it (a folder name, user name
  // or password that carries them) would let the text start another command.
  if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return mail_fault("ValueError", "发给邮箱服务器的内容里不能有换行或空字符");
  std::string tag = s.next_tag();
  std::string line = fmt::format("{} {}\r\n", tag, command);
  TOVIX_TRY(wire_send(s.reader.stream(), line));
  return imap_read_tagged(s, tag, command);
}

WireResult<std::vector<std::string>> imap_capability(ImapSession& s) {
  auto r = TOVIX_TRY(imap_command(s, "CAPABILITY"));
  std::vector<std::string> words;
  for (const auto& u : r.untagged) {
    if (u.name != "CAPABILITY" || u.lines.size() != 1 || u.lines[0].literal) continue;
    std::string text = utf8_lossy(u.lines[0].line);
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && ascii::is_space(text[i])) ++i;
      std::size_t j = i;
      while (j < text.size() && !ascii::is_space(text[j])) ++j;
      if (j > i) words.push_back(ascii::uppered(text.substr(i, j - i)));
      i = j;
    }
  }
  return words;
}

WireResult<ImapSession> imap_connect(const MailEndpoint& endpoint, ImapLimits limits) {
  auto stream = TOVIX_TRY(wire_connect(endpoint));
  ImapSession s(std::move(stream), limits);
  auto greeting = TOVIX_TRY(wire_read_response(s));
  const std::string& first = greeting.front().line;
  if (!first.starts_with("* OK") && !first.starts_with("* PREAUTH")) return mail_fault("error", repr_text(first));
  auto caps = TOVIX_TRY(imap_capability(s));
  s.capabilities = std::move(caps);
  bool imap4 = false;
  for (const auto& w : s.capabilities)
    if (w == "IMAP4" || w == "IMAP4REV1" || w == "IMAP4REV2") imap4 = true;
  if (!imap4) return mail_fault("error", "server not IMAP4 compliant");
  return s;
}

WireResult<ImapResponse> imap_login(ImapSession& s, std::string_view user, std::string_view password) {
  std::string u = needs_quoting(user) ? imap_quote(user) : std::string(user);
  return imap_command(s, fmt::format("LOGIN {} {}", u, imap_quote(password)));
}

WireResult<ImapResponse> imap_authenticate_xoauth2(ImapSession& s, std::string_view user, std::string_view token) {
  return imap_command(s, "AUTHENTICATE XOAUTH2 " + xoauth2_initial_response(user, token));
}

void imap_logout(ImapSession& s) { (void)imap_command(s, "LOGOUT"); }

WireResult<ImapSession> open_imap_account(const MailEndpoint& endpoint, const ImapCredentials& auth) {
  auto s = TOVIX_TRY(imap_connect(endpoint));
  auto r = auth.kind == AuthKind::xoauth2 ? imap_authenticate_xoauth2(s, auth.user, auth.secret)
                                          : imap_login(s, auth.user, auth.secret);
  if (!r) {
    // After a BAD the connection still works and is logged out; after a
    // transport failure (time-out, reset, BYE) it is just dropped, so that a
    // silent server costs one time-out, not two.
    if (r.error().kind == "error") imap_logout(s);
    return std::unexpected(r.error());
  }
  if (r->status != "OK") {
    imap_logout(s);
    return mail_fault("LoginFailed", login_failure_message(auth.kind, repr_text(r->status_text)));
  }
  (void)imap_command(s, IMAP_CLIENT_ID);
  return s;
}

}  // namespace tovix::maillib
