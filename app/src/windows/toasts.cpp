// Toasts as desktop notifications: group "need" for a waiting request (its
// id is the tag), group "note" otherwise (the title is the tag), so a newer
// toast of the same request or title replaces the older one.
#include "app/windows/toasts.hpp"

#include <spdlog/spdlog.h>
#include <boost/json/value.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "app/bridge/commands.hpp"
#include "app/start/deep_links.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "core/utf8.hpp"

namespace tovix::app {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNeedGroup = "need";
constexpr std::string_view kNoteGroup = "note";
constexpr std::string_view kOpen = "open";
constexpr std::string_view kApprove = "approve";
constexpr std::string_view kReject = "reject";

struct ShownToast {
  std::string group, tag;
};

// The toasts this run showed, oldest first.
using ShownToasts = Guarded<std::deque<ShownToast>>;

// Makes an empty string count as absent, so an empty need gives a note toast and an empty project
// opens no chat.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The dispatcher has checked the kinds already; a wrong one counts as absent.
std::optional<std::string> opt_text(const bj::object& args, std::string_view key) {
  // The reader wraps an optional in a result; a failed read falls back to the inner nullopt, so
  // callers have one kind of absence to handle.
  return json::opt_string(args, key).value_or(std::nullopt);
}

ToastRequest read_request(const bj::object& args) {
  ToastRequest r;
  r.title = opt_text(args, "title").value_or("");
  r.body = opt_text(args, "body").value_or("");
  r.project = opt_text(args, "project");
  r.need = opt_text(args, "need");
  r.decide = json::opt_bool(args, "decide").value_or(std::nullopt);
  if (const auto* v = args.if_contains("expires")) r.expires = json::as_number(*v);
  return r;
}

// The bundle identifier, which names the desktop entry scripts/install-desktop installs.
const std::string& app_id(platform::AppHandle& app) { return app.context().identifier; }

void log_refused(const Error& e) { spdlog::warn("toasts: no notification shown: {}", e.message); }

}  // namespace

// Showing a toast and withdrawing it by need both cut the text here, so a long id yields the same
// tag on both paths.
std::string toast_tag(std::string_view text) { return std::string(utf8::first(text, kToastTagChars)); }

std::optional<std::int64_t> toast_expiry(std::optional<double> expires) {
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!expires || !(*expires > 0)) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // As a double the largest int64 rounds up to 2^63, so this catches each value the cast below
  // could not hold. Smaller ones lose their fraction: 12.9 becomes 12.
  if (*expires >= static_cast<double>(kMax)) return kMax;
  return static_cast<std::int64_t>(std::trunc(*expires));
}

void show_toast(platform::AppHandle& app, ToastRequest request) {
  auto need = non_empty(std::move(request.need));
  auto project = non_empty(std::move(request.project));

  platform::Notification n;
  n.app_name = app.context().product_name;
  n.app_id = app_id(app);
  n.group = need ? kNeedGroup : kNoteGroup;
  n.tag = toast_tag(need ? *need : request.title);
  n.title = request.title;
  n.body = request.body;
  // Three cases for a need: decide true offers approve and reject, decide false offers only open,
  // and an absent decide leaves the toast without buttons. A note never gets buttons.
  if (need && request.decide) {
    if (*request.decide) {
      n.buttons = {{std::string(kApprove), "批准"}, {std::string(kReject), "拒绝"}};
    } else {
      n.buttons = {{std::string(kOpen), "打开"}};
    }
  }
  // A plain click on the toast reports this action, which on_toast_action does not take for a
  // decision, so it leads to the project and the main window.
  n.default_action = kOpen;
  n.expires = toast_expiry(request.expires);
  platform::AppHandle* handle = &app;
  // The action can arrive long after this function returned, so need and project are captured by
  // value. The app is held by bare pointer and must outlive the notification.
  n.on_action = [handle, need, project](const std::string& action) { on_toast_action(*handle, need, project, action); };
  // Copied now, because n is moved into show() below.
  ShownToast entry{n.group, n.tag};

  auto& notifier = platform::notifier();
  if (auto shown = notifier.show(std::move(n)); !shown) {
    // A refused toast falls back to title and body alone, without buttons or action, and is not
    // entered in the list of shown toasts.
    spdlog::info("toasts: the toast was refused ({}); showing a plain notification", shown.error().message);
    if (auto plain = notifier.show_plain(app.context().product_name, app_id(app), request.title, request.body); !plain)
      log_refused(plain.error());
    return;
  }

  // The lock covers only the list; the evicted entry is handed out so that the notifier is called
  // after the lock is released.
  auto evicted = app.states().get_or_make<ShownToasts>()->with_lock([&](std::deque<ShownToast>& list) {
    std::optional<ShownToast> oldest;
    list.push_back(std::move(entry));
    // Each call adds one entry, so dropping a single one is enough to get back to the limit.
    if (list.size() > kMaxShownToasts) {
      oldest = std::move(list.front());
      list.pop_front();
    }
    return oldest;
  });
  if (evicted) (void)notifier.remove(evicted->group, evicted->tag);  // a toast already gone needs no withdrawing
}

void on_toast_action(platform::AppHandle& app, const std::optional<std::string>& need,
                     const std::optional<std::string>& project, const std::string& action) {
  // Approve and reject count only with a need. They go to the page as an event and do not open the
  // window; everything else falls through to opening it.
  if (need && (action == kApprove || action == kReject)) {
    bj::object decision;
    decision["id"] = *need;
    decision["approve"] = action == kApprove;
    if (auto sent = app.emit_to("main", "notify-decide", std::move(decision)); !sent)
      spdlog::warn("toasts: the decision did not reach the main window: {}", sent.error().message);
    return;
  }
  platform::AppHandle* handle = &app;
  // Opening a window is work for the main thread, so it is posted there, with the project copied
  // into the task.
  post_main([handle, project] { open_toast_project(*handle, project); });
}

void open_toast_project(platform::AppHandle& app, const std::optional<std::string>& project) {
  if (project)
    (void)app.emit_to("main", "open-chat", bj::value(*project));  // no main page: the window opens without it
  open_main_window(app);
}

void clear_toasts(platform::AppHandle& app, std::optional<std::string_view> group) {
  // Only a clear without a group empties the list; clearing one group leaves the entries as they
  // are.
  if (!group) app.states().get_or_make<ShownToasts>()->with_lock([](std::deque<ShownToast>& list) { list.clear(); });
  if (auto st = platform::notifier().clear(std::string(group.value_or(""))); !st)
    spdlog::debug("toasts: clearing: {}", st.error().message);
}

void register_toast_commands() {
  register_command_body("notify", [](CommandCall call) {
    show_toast(*call.app, read_request(call.args));
    call.reply.resolve(nullptr);
  });
  register_command_body("notify_clear", [](CommandCall call) {
    // With a need, just that request's toast is withdrawn; without one, all toasts go. A failure
    // is only logged, and the page gets its answer either way.
    if (auto need = opt_text(call.args, "need")) {
      if (auto st = platform::notifier().remove(std::string(kNeedGroup), toast_tag(*need)); !st)
        spdlog::debug("toasts: withdrawing: {}", st.error().message);
    } else {
      clear_toasts(*call.app, std::nullopt);
    }
    call.reply.resolve(nullptr);
  });
}

void add_toast_services(Services& services) {
  services.clear_toasts = [](platform::AppHandle& app, std::string_view group) { clear_toasts(app, group); };
}

}  // namespace tovix::app
