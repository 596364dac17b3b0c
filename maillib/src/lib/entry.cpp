// The library's one entry: request text in, reply text out.
#include "core/json.hpp"
#include "lib/json_text.hpp"
#include "maillib/mail.hpp"

namespace tovix::maillib {

bool never_stop(std::uint64_t) { return false; }

bj::object mail_error_reply(const MailError& error) {
  bj::object o;
  o["ok"] = false;
  o["error"] = error.text;
  o["code"] = code_name(error.code);
  return o;
}

namespace {

bj::object reply_for(std::string_view request, std::uint64_t stop_context, StopCheck stop_check) {
  auto parsed = parse_json(request);
  if (!parsed || !parsed->is_object()) return mail_error_reply(mail_value_error("请求不是一个 JSON 对象"));
  auto result = mail_dispatch(parsed->get_object(), stop_context, stop_check ? stop_check : never_stop);
  if (!result) return mail_error_reply(result.error());
  bj::object reply;
  reply["ok"] = true;
  if (result->is_object())
    for (auto& kv : result->get_object()) reply[kv.key()] = std::move(kv.value());
  return reply;
}

}  // namespace

std::string mail_call(std::string_view request, std::uint64_t stop_context, StopCheck stop_check) {
  try {
    return json::write(reply_for(request, stop_context, stop_check));
  } catch (...) {
    // A broken invariant inside a command. Every lock and transaction it held
    // has been released and rolled back on the way out; the library stays usable.
    return R"({"ok":false,"error":"邮件模块内部出错了","code":"internal"})";
  }
}

}  // namespace tovix::maillib
