/*
 * Stands in for the desktop shell: window and web view operations change plain fields and log
 * their names, and nothing is drawn. SimApp keeps windows by label and holds a queue of
 * main-thread work that moves only when run_pending is called. invoke and request play the part of
 * a page: they hand a message to the bridge or scheme handler, then pump that queue until the
 * reply comes or the rounds run out. A close first fires an event that a handler can prevent;
 * otherwise gone() marks the window destroyed and takes its owned windows along. Destroyed windows
 * stay in the map and are treated as absent.
 */
#include "platform/sim.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

#include "core/json.hpp"
#include "core/runtime.hpp"

namespace tovix::platform::sim {

namespace bj = boost::json;

namespace {

std::unexpected<Error> gone(const std::string& label) {
  return fail("window", fmt::format("window {} is gone", label));
}

// Collects what is sent to one channel id in the app's channel_messages, under the app's queue
// mutex. It holds plain references to both, so the app must outlive each channel.
class SimChannel final : public Channel {
 public:
  SimChannel(SimApp& app, std::mutex& mu, std::uint64_t id) : app_(app), mu_(mu), id_(id) {}
  std::uint64_t id() const override { return id_; }
  bool send(bj::value message) override {
    std::lock_guard lk(mu_);
    app_.channel_messages[id_].push_back(std::move(message));
    return true;
  }

 private:
  SimApp& app_;
  std::mutex& mu_;
  std::uint64_t id_;
};

}  // namespace

// ---- SimChildView ----

#define TOVIX_SIM_CHILD_LIVE() \
  if (destroyed) return fail("web view", "the view is gone")

namespace {
// Raises a zero, negative or fractional size below 1 to 1 and leaves the position alone: 300 by 0
// becomes 300 by 1.
Rect at_least_one(Rect r) {
  r.w = std::max(r.w, 1.0);
  r.h = std::max(r.h, 1.0);
  return r;
}
}  // namespace

Status SimChildView::navigate(const std::string& url) {
  TOVIX_SIM_CHILD_LIVE();
  // Logged before the failure switch is read, so a failed attempt still appears in calls.
  calls.push_back("navigate " + url);
  if (navigate_fails) return std::unexpected(*navigate_fails);
  // The result is dropped: a navigation that on_navigation refuses still returns success here, and
  // only the unchanged current_url shows it.
  page_navigates(url);
  return {};
}
Status SimChildView::place(Rect r) {
  TOVIX_SIM_CHILD_LIVE();
  rect = at_least_one(r);
  // Logs the rectangle after the minimum size is applied, not the one passed in.
  calls.push_back(fmt::format("place {},{},{},{}", rect.x, rect.y, rect.w, rect.h));
  return {};
}
Status SimChildView::set_visible(bool on) {
  TOVIX_SIM_CHILD_LIVE();
  visible = on;
  calls.push_back(on ? "show" : "hide");
  return {};
}
// back and forward only log the call; there is no history, so current_url stays as it is.
Status SimChildView::back() {
  TOVIX_SIM_CHILD_LIVE();
  calls.push_back("back");
  return {};
}
Status SimChildView::forward() {
  TOVIX_SIM_CHILD_LIVE();
  calls.push_back("forward");
  return {};
}
Status SimChildView::reload() {
  TOVIX_SIM_CHILD_LIVE();
  calls.push_back("reload");
  // Reports only the start of a load (true); the end comes from finish_load. A view whose first
  // navigation was refused has no URL and reports nothing.
  if (!current_url.empty() && options.on_load) options.on_load(current_url, true);
  return {};
}
Status SimChildView::destroy() {
  TOVIX_SIM_CHILD_LIVE();
  calls.push_back("destroy");
  destroyed = true;
  return {};
}
// The path shared by navigate, a new view's first load and a test acting as the page.
// on_navigation is asked first, and a missing handler allows. current_url is set before on_load
// runs, so that handler sees the new address.
bool SimChildView::page_navigates(const std::string& url) {
  if (destroyed) return false;
  if (options.on_navigation && !options.on_navigation(url)) return false;
  current_url = url;
  if (options.on_load) options.on_load(url, true);
  return true;
}
void SimChildView::page_opens_window(const std::string& url) {
  if (!destroyed && options.on_new_window) options.on_new_window(url);
}
// Loads never finish on their own; a caller can look at the loading state for as long as it needs
// before calling this.
void SimChildView::finish_load() {
  if (!destroyed && options.on_load) options.on_load(current_url, false);
}

// ---- SimWindow ----

Result<std::shared_ptr<ChildView>> SimWindow::add_child_view(ChildViewOptions o) {
  if (destroyed) return gone(options.label);
  if (child_fails) return std::unexpected(*child_fails);
  o.rect = at_least_one(o.rect);
  auto child = std::make_shared<SimChildView>(std::move(o));
  children.push_back(child);
  calls.push_back("add_child_view " + child->options.url);
  // The first URL passes through on_navigation like any other. If it is refused, the view still
  // exists and is returned, with an empty current_url.
  child->page_navigates(child->options.url);
  return std::shared_ptr<ChildView>(child);
}

SimWindow::SimWindow(SimApp& app, WindowOptions o) : options(std::move(o)), app_(app) {
  // A foreign window's page is a complete URL; otherwise it is a path put after the app origin and
  // a slash.
  current_url = options.foreign ? options.page : fmt::format("{}/{}", kAppOrigin, options.page);
  document_title = options.title;
}

#define TOVIX_SIM_LIVE() \
  if (destroyed) return gone(options.label)

Status SimWindow::show() {
  TOVIX_SIM_LIVE();
  calls.push_back("show");
  visible = true;
  // Showing also restores a minimised window, but doesn't focus it.
  minimized = false;
  return {};
}
Status SimWindow::hide() {
  TOVIX_SIM_LIVE();
  calls.push_back("hide");
  visible = false;
  focused = false;
  return {};
}
Status SimWindow::set_focus() {
  TOVIX_SIM_LIVE();
  calls.push_back("set_focus");
  // Other windows keep their own focused flag, so more than one can be set.
  focused = true;
  return {};
}
Status SimWindow::maximize() {
  TOVIX_SIM_LIVE();
  calls.push_back("maximize");
  maximized = true;
  return {};
}
Status SimWindow::unmaximize() {
  TOVIX_SIM_LIVE();
  calls.push_back("unmaximize");
  maximized = false;
  return {};
}
Status SimWindow::minimize() {
  TOVIX_SIM_LIVE();
  calls.push_back("minimize");
  minimized = true;
  return {};
}
// Success means that the request was made, not that the window closed: a handler may have
// prevented it.
Status SimWindow::close() {
  TOVIX_SIM_LIVE();
  calls.push_back("close");
  app_.request_close(options.label);
  return {};
}
// Skips the close-requested event, so no handler can prevent it.
Status SimWindow::destroy() {
  TOVIX_SIM_LIVE();
  calls.push_back("destroy");
  app_.gone(*this);
  return {};
}
Result<bool> SimWindow::is_visible() {
  // queries_fail makes the getters fail on a live window, while the setters go on working.
  if (destroyed || queries_fail) return gone(options.label);
  return visible;
}
Result<bool> SimWindow::is_minimized() {
  if (destroyed || queries_fail) return gone(options.label);
  return minimized;
}
Result<bool> SimWindow::is_maximized() {
  if (destroyed || queries_fail) return gone(options.label);
  return maximized;
}
Result<Point> SimWindow::outer_position() {
  if (destroyed || queries_fail) return gone(options.label);
  return position;
}
Result<Size> SimWindow::inner_size() {
  if (destroyed || queries_fail) return gone(options.label);
  return size;
}
Status SimWindow::set_position(Point p) {
  TOVIX_SIM_LIVE();
  calls.push_back(fmt::format("set_position {},{}", p.x, p.y));
  position = p;
  return {};
}
Status SimWindow::set_size(Size s) {
  TOVIX_SIM_LIVE();
  calls.push_back(fmt::format("set_size {}x{}", s.width, s.height));
  size = s;
  return {};
}
Result<double> SimWindow::scale_factor() {
  if (destroyed || queries_fail) return gone(options.label);
  return scale;
}
Result<std::string> SimWindow::title() {
  if (destroyed || queries_fail) return gone(options.label);
  return options.title;
}
Status SimWindow::set_title(std::string t) {
  TOVIX_SIM_LIVE();
  options.title = std::move(t);
  return {};
}
// The script is stored, not run. done is called before this returns, with the JSON text null as
// the result.
void SimWindow::evaluate(std::string script, std::function<void(Result<std::string>)> done) {
  scripts.push_back(std::move(script));
  if (done) done(std::string("null"));
}

#undef TOVIX_SIM_LIVE

// A refusal is reported to on_refused_by_user only if the user started the navigation; the return
// value tells the caller in both cases.
bool SimWindow::navigate(const std::string& url, bool by_user) {
  bool allowed = options.on_navigation ? options.on_navigation(url) : true;
  if (allowed) current_url = url;
  if (!allowed && by_user && options.on_refused_by_user) options.on_refused_by_user(url);
  return allowed;
}

void SimWindow::request_new_window(const std::string& url) {
  if (options.on_new_window) options.on_new_window(url);
}

// ---- SimApp ----

SimApp::SimApp() {
  set_post_main([this](std::function<void()> fn) {
    std::lock_guard lk(queue_mu_);
    queue_.push_back(std::move(fn));
  });
}

// The hook set in the constructor captures this, so it has to be cleared before the app goes away.
SimApp::~SimApp() { set_post_main(nullptr); }

// Returns as soon as setup is done instead of running an event loop; queued work waits for
// run_pending.
Status SimApp::run(AppContext context) {
  calls.push_back("run");
  context_ = std::move(context);
  return run_setup();
}

Result<std::shared_ptr<Window>> SimApp::build_window(WindowOptions options) {
  if (build_fails) return std::unexpected(*build_fails);
  // A label can be used again once its window is destroyed; the new window then replaces the old
  // entry.
  if (auto it = windows_.find(options.label); it != windows_.end() && !it->second->destroyed)
    return fail("window", fmt::format("a window labelled {} exists", options.label));
  if (!options.owner.empty() && !window(options.owner))
    return fail("window", fmt::format("no window labelled {} to own {}", options.owner, options.label));
  // Used when no monitor is marked primary; if several are, the last one wins.
  double scale = 1.0;
  Point origin;
  for (const auto& m : sim_monitors) {
    if (m.primary) {
      scale = m.scale;
      origin = {std::int32_t(m.work_area.x), std::int32_t(m.work_area.y)};
    }
  }
  auto w = std::make_shared<SimWindow>(*this, std::move(options));
  w->scale = scale;
  w->position = origin;
  // The options hold logical sizes and the window physical ones: 800 by 600 at scale 1.5 becomes
  // 1200 by 900, with fractions cut off.
  w->size = {std::uint32_t(w->options.width * scale), std::uint32_t(w->options.height * scale)};
  w->visible = w->options.visible;
  built.push_back(w->options.label);
  windows_[w->options.label] = w;
  return w;
}

std::shared_ptr<Window> SimApp::get_window(std::string_view label) { return window(std::string(label)); }

std::shared_ptr<SimWindow> SimApp::window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->destroyed) return nullptr;
  return it->second;
}

Result<std::vector<Monitor>> SimApp::monitors() {
  if (monitors_fail) return fail("monitors", "the monitor query failed");
  return sim_monitors;
}

Status SimApp::emit_to(std::string_view label, std::string_view event, bj::value payload) {
  auto w = window(std::string(label));
  if (!w) return fail("window", fmt::format("window not found: {}", label));
  if (w->options.foreign) return {};  // foreign pages have no bridge to hear it
  std::lock_guard lk(queue_mu_);
  events.push_back({std::string(label), std::string(event), std::move(payload)});
  return {};
}

void SimApp::emit(std::string_view event, bj::value payload) {
  std::lock_guard lk(queue_mu_);
  for (const auto& [label, w] : windows_) {
    if (w->destroyed || w->options.foreign) continue;
    events.push_back({label, std::string(event), payload});
  }
}

Status SimApp::open_external(std::string_view url_or_path) {
  // Recorded even when the switch makes the call fail; reveal_file does the same.
  opened.emplace_back(url_or_path);
  if (open_fails) return fail("open", "no handler");
  return {};
}

Status SimApp::reveal_file(const std::string& path) {
  revealed.push_back(path);
  if (reveal_fails) return fail("reveal", "no file manager");
  return {};
}

Result<double> SimApp::text_scale_factor() {
  if (!text_scale) return fail("text_scale", "no text scale setting");
  return *text_scale;
}

Result<bj::value> SimApp::invoke(const std::string& label, const std::string& command, bj::value args) {
  bj::object msg{{"cmd", command}, {"args", std::move(args)}};
  // Shared ownership, because a reply may arrive after this call has given up and must still find
  // its slot, mutex and condition variable.
  auto answer = std::make_shared<std::optional<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  handle_bridge_message(
      label, json::write(msg),
      [answer, mu, cv](std::string text) {
        std::lock_guard lk(*mu);
        *answer = std::move(text);
        cv->notify_all();
      },
      [this](std::uint64_t id) -> std::shared_ptr<Channel> {
        return std::make_shared<SimChannel>(*this, queue_mu_, id);
      });
  for (int i = 0; i < 500; ++i) {
    // Must run before the lock is taken: queued work may send the reply, and the reply callback
    // locks the same mutex. 500 rounds of up to 10 ms give about five seconds, plus the time the
    // work itself takes.
    run_pending();
    std::unique_lock lk(*mu);
    if (cv->wait_for(lk, std::chrono::milliseconds(10), [&] { return answer->has_value(); })) break;
  }
  std::lock_guard lk(*mu);
  if (!*answer) return fail("sim", "no reply");
  auto reply = json::parse(**answer);
  if (!reply || !reply->is_object()) return fail("sim", "bad reply text");
  const auto& o = reply->get_object();
  if (o.at("ok").as_bool()) return o.at("value");
  const auto& e = o.at("error");
  // A string error becomes the message as it is; any other value is passed on as JSON text.
  return fail("rejected", e.is_string() ? std::string(e.get_string()) : json::write(e));
}

SchemeResponse SimApp::request(const std::string& label, const std::string& method, const std::string& uri,
                               std::vector<Header> headers, std::string body) {
  auto w = window(label);
  // An unknown label counts as an app view; only a live foreign window doesn't.
  bool app_view = !w || !w->options.foreign;
  auto out = std::make_shared<std::optional<SchemeResponse>>();
  auto mu = std::make_shared<std::mutex>();
  handle_scheme_request({label, method, uri, std::move(headers), std::move(body)}, app_view,
                        [out, mu](SchemeResponse r) {
                          std::lock_guard lk(*mu);
                          *out = std::move(r);
                        });
  for (int i = 0; i < 1000; ++i) {
    run_pending();
    std::lock_guard lk(*mu);
    if (out->has_value()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lk(*mu);
  // Status 0 means that no response came within the 1000 rounds.
  return out->value_or(SchemeResponse{.status = 0});
}

bool SimApp::fire(WindowEvent event) {
  bool prevented = false;
  // The callback refers to a local variable, so a handler must call it during delivery and not
  // keep it for later.
  if (event.kind == "close-requested") event.prevent_close = [&prevented] { prevented = true; };
  deliver_window_event(event);
  return prevented;
}

// Returns true if a handler kept the window open. False covers both a closed window and an unknown
// label.
bool SimApp::request_close(const std::string& label) {
  auto w = window(label);
  if (!w) return false;
  bool kept = fire({.window = label, .kind = "close-requested"});
  if (!kept) gone(*w);
  return kept;
}

void SimApp::gone(SimWindow& w) {
  if (w.destroyed) return;
  // Set before anything else is called, so a handler that destroys the window again, or windows
  // that own each other, end at the check above.
  w.destroyed = true;
  w.visible = false;
  // Owned windows go with their owner.
  for (auto& [label, other] : std::map(windows_))
    if (other->options.owner == w.label() && !other->destroyed) gone(*other);
  fire({.window = w.label(), .kind = "destroyed"});
  // Taking the callback out first means that it can run only once.
  if (auto done = std::exchange(w.options.on_destroyed, nullptr)) done();
}

// Takes one task at a time and runs it with the lock released, so a task can post more. Those run
// in the same call, so a task that always posts itself again would never let it return.
void SimApp::run_pending() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lk(queue_mu_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

}  // namespace tovix::platform::sim
