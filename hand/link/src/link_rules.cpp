// The device link's fixed rules: the address, the close-code table, the
// handshake refusals, the reconnect sentence, back-off and device ids.
#include <fmt/format.h>

#include <random>

#include "core/url.hpp"
#include "core/utf8.hpp"
#include "link/device_link.hpp"
#include "link/runner.hpp"

namespace tovix::link {

namespace bj = boost::json;

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

constexpr std::string_view kSignedOutText = "登录过期了，重新登录 Tovix";
constexpr std::string_view kRefusedText = "你的空间把「设备」关了：去 设置 → 功能 打开";

}  // namespace

std::string hands_address(std::string_view server) {
  std::string s(server);
  replace_all(s, "https://", "wss://");
  replace_all(s, "http://", "ws://");
  s += kHandsPath;
  return s;
}

Result<LinkAddress> parse_link_address(std::string_view address) {
  auto u = url::parse(address);
  if (!u) return std::unexpected(u.error());
  if (u->scheme != "ws" && u->scheme != "wss")
    return fail("address", fmt::format("不是 ws:// 或 wss:// 地址：{}", u->scheme));
  if (!u->host || u->host->empty()) return fail("address", "地址里没有主机");
  LinkAddress a;
  a.secure = u->scheme == "wss";
  a.host = *u->host;
  a.port = u->port_or_default();
  a.target = u->path.empty() ? "/" : u->path;
  if (u->query) a.target += "?" + *u->query;
  return a;
}

CloseRule hand_link_close_codes(std::optional<std::uint16_t> code) {
  if (code == 4400) return {false, LinkStatus::offline, "云端不认这台电脑的握手（版本太老？）"};
  if (code == 4401) return {false, LinkStatus::signed_out, std::string(kSignedOutText)};
  if (code == 4404) return {false, LinkStatus::refused, std::string(kRefusedText)};
  if (code == 4409) return {true, LinkStatus::offline, "被这台电脑的另一条连接顶掉了"};
  return {true, LinkStatus::offline, "云端关了连接"};
}

CloseRule handshake_refusal(int status) {
  if (status == 401 || status == 403) return {false, LinkStatus::signed_out, std::string(kSignedOutText)};
  if (status == 404) return {false, LinkStatus::refused, std::string(kRefusedText)};
  return {true, LinkStatus::offline, fmt::format("服务器拒了（HTTP {}）", status)};
}

std::string reconnect_detail(std::string_view cause, std::chrono::milliseconds wait) {
  return fmt::format("{}，{} 秒后重连", cause, std::chrono::duration_cast<std::chrono::seconds>(wait).count());
}

std::chrono::milliseconds Backoff::take() {
  auto wait = now_;
  now_ = std::min(now_ * 2, max_);
  return wait;
}

std::string new_device_id() {
  std::random_device rd;
  std::uint64_t n = (std::uint64_t(rd()) << 32) ^ std::uint64_t(rd());
  return fmt::format("{}{:016x}", kDeviceIdPrefix, n);
}

bj::object unavailable_call_result(const bj::value& call) {
  bj::value id = nullptr;
  std::string tool;
  if (const bj::object* o = call.if_object()) {
    if (const bj::value* v = o->if_contains("id")) id = *v;
    if (const bj::value* v = o->if_contains("tool"); v && v->is_string())
      tool = utf8::first(utf8::lossy(v->get_string()), 80);
  }
  bj::object r;
  r["type"] = "result";
  r["id"] = id;
  r["ok"] = false;
  r["error"] = tool.empty() ? std::string("【没做成】这台电脑上的工具还没装好，现在用不了")
                            : fmt::format("【没做成】这台电脑上的工具还没装好，{} 现在用不了", tool);
  return r;
}

CallEntry runner_call_entry(std::shared_ptr<ToolRunner> runner, BlockingPool& pool) {
  return
      [runner = std::move(runner), &pool](std::shared_ptr<handlib::Hand>, bj::value call, handlib::LinkSender reply) {
        runner->take_tool_call(pool, std::move(call), std::move(reply));
      };
}

CallEntry unavailable_call_entry() {
  return [](std::shared_ptr<handlib::Hand>, bj::value call, handlib::LinkSender reply) {
    reply(unavailable_call_result(call));
  };
}

std::optional<std::pair<std::string, std::string>> HandRecord::account() const {
  return account_.read([](const auto& a) { return a; });
}

void HandRecord::set_account(std::optional<std::pair<std::string, std::string>> a) {
  account_.with_lock([&](auto& slot) { slot = std::move(a); });
}

void HandRecord::change_account(
    const std::function<void(std::optional<std::pair<std::string, std::string>>&)>& change) {
  account_.with_lock([&](auto& slot) { change(slot); });
}

std::shared_ptr<handlib::Hand> HandRecord::current_hand() const {
  return hand_.read([](const auto& h) { return h; });
}

void HandRecord::set_current_hand(std::shared_ptr<handlib::Hand> h) {
  hand_.with_lock([&](auto& slot) { slot = std::move(h); });
}

}  // namespace tovix::link
