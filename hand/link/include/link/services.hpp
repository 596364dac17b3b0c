#pragma once
// The services the tool runner routes calls to, each owned by another
// subsystem: the local tools, the screen thread, the mail tools, the web
// panel, and the screen capture of grab_screen. The application wires the
// real ones; until a subsystem is built, its default answers plainly that it
// is not available (never a pretended success). Calls run on many tool-call
// threads at once, so every implementation is safe to call concurrently.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovix::link {

// ---- local tools (read_file, send_file, list_dir, write_file, run_command, open, code_task)
class LocalTools {
 public:
  virtual ~LocalTools() = default;
  // Runs one call message and returns its complete result message; unknown
  // tools and bad arguments come back as results with ok false.
  virtual boost::json::object dispatch_call(const boost::json::value& message) = 0;
  // The result dispatch_call would give, when it can be told without running
  // a tool or waiting (no Hand yet, a tool the Hand does not offer); nothing
  // when the call needs its tool. Never blocks.
  virtual std::optional<boost::json::object> answer_at_once(const boost::json::value& message) {
    (void)message;
    return std::nullopt;
  }
  // The path resolved inside the allowed folder, or why it cannot be.
  virtual Result<std::string> resolve_in_root(std::string_view path) = 0;
  // The allowed folder (absolute), where commands start; empty when there is
  // none yet. Never blocks.
  virtual std::string allowed_folder() { return {}; }
};

// ---- screen thread
struct ScreenReply {
  bool ok = false;
  std::string text;
  std::optional<std::string> image;  // JPEG as Base64
};

namespace detail {
struct ReplyState;
}

// The screen thread's end of one job's reply: reply() never blocks, also when
// the caller has stopped waiting. Dropping it unanswered tells the caller
// that the screen thread is gone.
class ScreenReplier {
 public:
  explicit ScreenReplier(std::shared_ptr<detail::ReplyState> state);
  ScreenReplier(ScreenReplier&&) noexcept = default;
  ScreenReplier& operator=(ScreenReplier&&) noexcept;
  ScreenReplier(const ScreenReplier&) = delete;
  ScreenReplier& operator=(const ScreenReplier&) = delete;
  ~ScreenReplier();

  void reply(ScreenReply reply);  // the first reply counts

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

// The caller's end.
class ScreenReplyWait {
 public:
  explicit ScreenReplyWait(std::shared_ptr<detail::ReplyState> state);
  enum class Outcome { replied, timed_out, dropped };
  // Waits at most `limit`; `reply` is filled when the outcome is `replied`.
  Outcome wait(std::chrono::milliseconds limit, ScreenReply& reply);

 private:
  std::shared_ptr<detail::ReplyState> state_;
};

struct ScreenReplyPair {
  ScreenReplier replier;
  ScreenReplyWait wait;
};
ScreenReplyPair make_screen_reply();

struct ScreenJob {
  std::string tool;
  boost::json::object args;
  std::string run;
  bool approved = false;
  ScreenReplier reply;
};

class ScreenJobs {
 public:
  virtual ~ScreenJobs() = default;
  // Hands the job to the screen thread; false when it is not running (the
  // job, and with it the replier, is dropped).
  virtual bool send(ScreenJob job) = 0;
};

// ---- mail tools (mail_search, mail_read, mail_draft)
class MailTools {
 public:
  virtual ~MailTools() = default;
  // Runs the tool to completion on the calling thread; the answer object
  // ({ok, then output or error, ...}), failures inside it.
  virtual boost::json::object run_mail_tool_blocking(std::string_view tool, const boost::json::object& args) = 0;
};

// ---- web panel
class WebPanel {
 public:
  virtual ~WebPanel() = default;
  // Nothing when the panel may open the address, else the refusal reason.
  virtual std::optional<std::string> check_web_url(std::string_view url) = 0;
  // Shows the main window and sends it the "open-page" event with the address.
  virtual Status open_page(std::string_view url) = 0;
};

// ---- screen capture (grab_screen)
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, rows top to bottom
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The primary screen; nothing when it cannot be captured.
  virtual std::optional<RgbImage> capture_primary() = 0;
  virtual Result<std::string> encode_jpeg(const RgbImage& image) = 0;
};

// Defaults for subsystems that are not built.
std::shared_ptr<LocalTools> unavailable_local_tools();
std::shared_ptr<ScreenJobs> unavailable_screen();
std::shared_ptr<MailTools> unavailable_mail_tools();
std::shared_ptr<WebPanel> unavailable_web_panel();
std::shared_ptr<ScreenCapture> unavailable_capture();

}  // namespace tovix::link
