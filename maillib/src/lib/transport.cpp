// The built-in bodies of the commands that need a mail server: until the IMAP,
// message and SMTP code plugs its own into mail_transport(), each answers
// `unsupported` with what is missing.
#include "maillib/transport.hpp"

#include "act/act.hpp"
#include "read/read.hpp"
#include "send/send.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

namespace {

constexpr std::string_view imap = "收信（IMAP）";
constexpr std::string_view smtp = "发信（SMTP）";

// Puts the task and the absent part into one user-facing sentence, returned as an `unsupported`
// error.
std::unexpected<MailError> not_built(std::string_view what, std::string_view part) {
  return mail_failure(kind::unsupported, std::string("这个版本的邮件模块还不能") + std::string(what) + "：" +
                                             std::string(part) + "的部分还没装上");
}

}  // namespace

// A table in which each entry ignores its arguments and fails at once through not_built, so
// nothing here touches the network or the store.
MailTransport unsupported_transport() {
  MailTransport t;
  t.check_login = [](const MailAccount&, const MailAuth&) -> MailStatus {
    return not_built("测试登录", "收发信（IMAP/SMTP）");
  };
  t.sync = [](const MailAccount&, const MailAuth&, bool, bool) -> MailResult<bj::object> {
    return not_built("同步邮箱", imap);
  };
  t.wait_inbox = [](const MailAccount&, const MailAuth&, std::uint64_t, StopCheck) -> MailResult<InboxWait> {
    return not_built("等新邮件", imap);
  };
  t.mark = [](std::span<const std::int64_t>, std::optional<std::int64_t>, std::optional<bool>, std::optional<bool>,
              const bj::object&) -> MailResult<bj::object> { return not_built("标记邮件", imap); };
  t.move = [](std::span<const std::int64_t>, const std::string&, const bj::object&) -> MailResult<bj::object> {
    return not_built("移动邮件", imap);
  };
  t.read = [](std::int64_t, bool, const bj::object&) -> MailResult<bj::object> {
    return not_built("读信的正文", "读信");
  };
  t.send = [](const MailAccount&, const OutgoingMail&, const MailAuth&) -> MailResult<bj::object> {
    return not_built("发信", smtp);
  };
  return t;
}

// The one table of the process, built on the first call. It is returned by mutable reference, so a
// caller can replace an entry. Construction is thread-safe, but later changes take no lock and
// belong before other threads use the table.
MailTransport& mail_transport() {
  static MailTransport table = [] {
    // Starting from the failing table means an entry that is not assigned below would still answer
    // `unsupported` instead of being left empty.
    MailTransport t = unsupported_transport();
    t.sync = cmd_sync;
    t.wait_inbox = cmd_wait_inbox;
    t.mark = cmd_mark;
    t.move = cmd_move;
    t.read = cmd_read;
    t.send = cmd_send;
    t.check_login = cmd_check_login;
    return t;
  }();
  return table;
}

}  // namespace tovix::maillib
