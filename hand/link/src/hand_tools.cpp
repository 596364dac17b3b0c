#include "link/hand_tools.hpp"

#include "danger/danger.hpp"
#include "link/runner.hpp"
#include "link/tool_call.hpp"

namespace tovix::link {

namespace {

constexpr std::string_view kNoHand = "【没做成】这台电脑还没连上，本机工具现在用不了";

class HandTools final : public LocalTools {
 public:
  explicit HandTools(CurrentHand current) : current_(std::move(current)) {}

  boost::json::object dispatch_call(const boost::json::value& message) override {
    std::shared_ptr<handlib::Hand> h = current_ ? current_() : nullptr;
    if (!h) return tool_error_result(read_tool_call(message).id, kNoHand);
    if (auto result = handlib::hand_dispatch_call(*h, message)) return std::move(*result);
    // Not a call message: the link hands over only calls, but the answer stays one result.
    return tool_error_result(read_tool_call(message).id, "【没做成】这不是一次工具调用");
  }

  std::optional<boost::json::object> answer_at_once(const boost::json::value& message) override {
    std::shared_ptr<handlib::Hand> h = current_ ? current_() : nullptr;
    if (!h) return tool_error_result(read_tool_call(message).id, kNoHand);
    return handlib::hand_unoffered_tool_result(*h, message);
  }

  Result<std::string> resolve_in_root(std::string_view path) override {
    std::shared_ptr<handlib::Hand> h = current_ ? current_() : nullptr;
    if (!h) return fail("not_available", std::string(kNoHand));
    auto resolved = handlib::resolve_in_root(*h, path);
    if (!resolved) return std::unexpected(resolved.error());
    return resolved->string();
  }

  std::string allowed_folder() override {
    std::shared_ptr<handlib::Hand> h = current_ ? current_() : nullptr;
    return h ? h->root.string() : std::string();
  }

 private:
  CurrentHand current_;
};

}  // namespace

std::shared_ptr<LocalTools> hand_local_tools(CurrentHand current) {
  return std::make_shared<HandTools>(std::move(current));
}

void install_runner_checks(handlib::Hand& h) {
  h.gate = runner_approval_gate;
  h.write_path_check = [](const std::string& path) { return danger::write_path_risky(path); };
}

}  // namespace tovix::link
