#include "link/services.hpp"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "link/text.hpp"
#include "link/tool_call.hpp"

namespace tovix::link {

namespace detail {

struct ReplyState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ScreenReply> reply;
  bool dropped = false;
};

}  // namespace detail

ScreenReplier::ScreenReplier(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}

namespace {

void mark_dropped(detail::ReplyState& state) {
  std::lock_guard lk(state.mu);
  if (!state.reply) state.dropped = true;
  state.cv.notify_all();
}

}  // namespace

ScreenReplier& ScreenReplier::operator=(ScreenReplier&& other) noexcept {
  if (this != &other) {
    if (state_) mark_dropped(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

ScreenReplier::~ScreenReplier() {
  if (state_) mark_dropped(*state_);
}

void ScreenReplier::reply(ScreenReply reply) {
  if (!state_) return;
  std::lock_guard lk(state_->mu);
  if (!state_->reply) state_->reply = std::move(reply);
  state_->cv.notify_all();
}

ScreenReplyWait::ScreenReplyWait(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}

ScreenReplyWait::Outcome ScreenReplyWait::wait(std::chrono::milliseconds limit, ScreenReply& reply) {
  std::unique_lock lk(state_->mu);
  bool done = state_->cv.wait_for(lk, limit, [&] { return state_->reply.has_value() || state_->dropped; });
  if (state_->reply) {
    reply = *state_->reply;
    return Outcome::replied;
  }
  return done ? Outcome::dropped : Outcome::timed_out;
}

ScreenReplyPair make_screen_reply() {
  auto state = std::make_shared<detail::ReplyState>();
  return ScreenReplyPair{ScreenReplier(state), ScreenReplyWait(state)};
}

namespace {

// "… {tool} 现在用不了", or without the name when the call had none.
std::string unavailable_text(std::string_view what, std::string_view tool) {
  std::string name = truncate_chars(collapse_whitespace(tool), 80);
  if (name.empty()) return fmt::format("【没做成】这台电脑上的{}还没装好，现在用不了", what);
  return fmt::format("【没做成】这台电脑上的{}还没装好，{} 现在用不了", what, name);
}

class NoLocalTools final : public LocalTools {
 public:
  boost::json::object dispatch_call(const boost::json::value& message) override {
    ToolCall call = read_tool_call(message);
    return tool_error_result(call.id, unavailable_text("本机工具", call.tool));
  }
  Result<std::string> resolve_in_root(std::string_view) override { return tovix::not_available("the local tools"); }
};

class NoScreen final : public ScreenJobs {
 public:
  bool send(ScreenJob) override { return false; }
};

class NoMailTools final : public MailTools {
 public:
  boost::json::object run_mail_tool_blocking(std::string_view tool, const boost::json::object&) override {
    boost::json::object o;
    o["ok"] = false;
    o["error"] = unavailable_text("邮件工具", tool);
    return o;
  }
};

class NoWebPanel final : public WebPanel {
 public:
  std::optional<std::string> check_web_url(std::string_view) override {
    return std::string("【没做成】这台电脑上的网页面板还没装好，现在打不开网页");
  }
  Status open_page(std::string_view) override { return tovix::not_available("the web panel"); }
};

class NoCapture final : public ScreenCapture {
 public:
  std::optional<RgbImage> capture_primary() override { return std::nullopt; }
  Result<std::string> encode_jpeg(const RgbImage&) override { return tovix::not_available("the JPEG encoder"); }
};

}  // namespace

std::shared_ptr<LocalTools> unavailable_local_tools() { return std::make_shared<NoLocalTools>(); }
std::shared_ptr<ScreenJobs> unavailable_screen() { return std::make_shared<NoScreen>(); }
std::shared_ptr<MailTools> unavailable_mail_tools() { return std::make_shared<NoMailTools>(); }
std::shared_ptr<WebPanel> unavailable_web_panel() { return std::make_shared<NoWebPanel>(); }
std::shared_ptr<ScreenCapture> unavailable_capture() { return std::make_shared<NoCapture>(); }

}  // namespace tovix::link
