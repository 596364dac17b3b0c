/*
 * Translates failure kinds, given as strings, into errors with a code and a sentence for the user,
 * and reads them back. mail_error compares the kind with the known ones first, then tries the
 * network kinds, and treats whatever is left as an unexpected server reply. The error keeps the
 * raw kind and full message beside the user's text. error_kind and error_message return those raw
 * values, or fall back to the code and the text when no kind was recorded.
 */
#include "maillib/error.hpp"

#include <array>

#include "core/utf8.hpp"

namespace tovix::maillib {

std::string_view code_name(Code c) {
  switch (c) {
    case Code::store: return "store";
    case Code::network: return "network";
    case Code::server: return "server";
    case Code::stale: return "stale";
    case Code::not_found: return "not_found";
    case Code::input: return "input";
    case Code::auth: return "auth";
    case Code::unsupported: return "unsupported";
    case Code::maybe_sent: return "maybe_sent";
    case Code::rejected: return "rejected";
    case Code::internal: return "internal";
  }
  // Reached only by a value that no case matches.
  return "internal";
}

namespace {

constexpr std::array<std::string_view, 11> network_kinds = {
    "TimeoutError",
    "ConnectionRefusedError",
    "ConnectionResetError",
    "ConnectionAbortedError",
    "BrokenPipeError",
    "OSError",
    "gaierror",
    "abort",
    "SMTPServerDisconnected",
    "SMTPConnectError",
    "SMTPHeloError",
};

bool is_network_kind(std::string_view k) {
  for (auto n : network_kinds)
    if (k == n) return true;
  // Every kind beginning with "SSL" counts as a network failure, so "SSLError" needs no entry in
  // the table.
  return k.size() >= 3 && k.starts_with("SSL");
}

// Shortens only what goes into the user's sentence; MailError still carries the whole message.
std::string cut160(std::string_view message) { return std::string(utf8::first(message, 160)); }

}  // namespace

MailError mail_error(std::string_view k, std::string message) {
  // Captures by reference and copies `message` on each call, so the branches below can build the
  // text from the same string.
  auto make = [&](Code c, std::string text) { return MailError{c, std::move(text), std::string(k), message}; };
  if (k == kind::db) return make(Code::store, "本地邮件库出错：" + cut160(message));
  // This kind and the next four pass the message through unshortened as the user's text, so their
  // callers must supply a finished sentence.
  if (k == kind::stale) return make(Code::stale, message);
  if (k == kind::not_found) return make(Code::not_found, message);
  if (k == kind::value_error) return make(Code::input, message);
  if (k == kind::login_failed) return make(Code::auth, message);
  if (k == kind::unsupported) return make(Code::unsupported, message);
  if (k == kind::smtp_maybe_sent)
    return make(Code::maybe_sent,
                "这封信可能已经发出去了：发信服务器收下了信，没等到它确认就断了。先去「已发送」里看一眼，没有再重发。");
  if (k == kind::smtp_sender_refused) return make(Code::rejected, "发信服务器不让用这个地址发信");
  if (k == kind::smtp_recipients_refused)
    return make(Code::rejected,
                "收件人地址被邮箱服务器拒了，这封信谁都没发出去：" + cut160(message) + "。改掉这个地址再发");
  if (k == kind::smtp_authentication_error) return make(Code::auth, "发信服务器不认这个授权码，要重新授权");
  if (is_network_kind(k)) return make(Code::network, "连不上邮箱服务器（" + cut160(message) + "）");
  return make(Code::server, "邮箱服务器回了没见过的话（" + std::string(k) + "：" + cut160(message) + "）");
}

MailError mail_value_error(std::string text) { return mail_error(kind::value_error, std::move(text)); }

// The view may point into `e`, so it must not outlive the error. Without a recorded kind the code
// decides, which is coarser: `rejected` gives the refused-sender kind although refused recipients
// share that code.
std::string_view error_kind(const MailError& e) {
  if (!e.kind.empty()) return e.kind;
  switch (e.code) {
    case Code::store: return kind::db;
    case Code::stale: return kind::stale;
    case Code::not_found: return kind::not_found;
    case Code::input: return kind::value_error;
    case Code::auth: return kind::login_failed;
    case Code::unsupported: return kind::unsupported;
    case Code::maybe_sent: return kind::smtp_maybe_sent;
    case Code::rejected: return kind::smtp_sender_refused;
    case Code::network: return "OSError";
    case Code::server: return "error";
    case Code::internal: return "internal";
  }
  return "internal";
}

const std::string& error_message(const MailError& e) { return e.kind.empty() ? e.text : e.message; }

}  // namespace tovix::maillib
