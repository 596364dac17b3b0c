#include "screen/screen.hpp"

#include "screen/actions.hpp"
#include "screen/capture.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/ascii.hpp"
#include "link/text.hpp"

namespace tovix::screen {

namespace bj = boost::json;

namespace {

constexpr std::string_view kAutomationDown = "这台电脑上读不了界面（{} 起不来：{}）";

link::ScreenReply reply(bool ok, std::string text) { return {.ok = ok, .text = std::move(text), .image = {}}; }

SnapshotContext snapshot_context(ScreenState& state) {
  auto hosts = state.own_hosts->read([](const std::vector<std::string>& h) { return h; });
  return SnapshotContext{
      .backend = *state.backend, .own_hosts = std::move(hosts), .limits = state.limits, .draw_id = state.draw_id};
}

link::ScreenReply windows_glue(ScreenState& state, const bj::object& args) {
  auto windows = list_app_windows(*state.backend, state.processes);
  auto app = arg_text(args, "app");
  if (app.empty()) return reply(true, screen_windows_text(windows, std::nullopt));
  auto resolved = resolve_app(app, windows);
  if (!resolved) return reply(false, resolved.error().message);
  return reply(true, screen_windows_text(*resolved, resolved->front().name));
}

link::ScreenReply look_glue(ScreenState& state, const bj::object& args, std::string_view run) {
  auto windows = list_app_windows(*state.backend, state.processes);
  auto resolved = resolve_app(arg_text(args, "app"), windows);
  if (!resolved) return reply(false, resolved.error().message);
  auto window = pick_window(*resolved, arg_int(args, "window"));
  if (!window) return reply(false, window.error().message);
  auto max = arg_int(args, "max");
  std::size_t limit = max ? std::size_t(std::clamp<std::int64_t>(*max, 1, 100)) : 40;
  auto query = arg_text(args, "query");
  auto ctx = snapshot_context(state);
  auto snap = take_snapshot(ctx, *window);
  if (!snap) return reply(false, snap.error().message);
  auto* old = state.memory.find(run);
  if (query.empty() && old && old->handle == snap->handle && old->tree_hash == snap->tree_hash) {
    auto text = fmt::format("{} · 窗口 #{}：界面和上次一样，编号照旧能用", old->app_name, old->handle);
    snap->id = old->id;
    state.memory.remember(std::string(run), std::move(*snap));
    return reply(true, std::move(text));
  }
  auto text = snapshot_tree_text(*snap, query, limit);
  state.memory.remember(std::string(run), std::move(*snap));
  return reply(true, std::move(text));
}

ActionResult run_action(ScreenState& state, std::string_view tool, const bj::object& args, std::string_view run,
                        bool approved) {
  if (auto it = state.actions.find(tool); it != state.actions.end()) return it->second(state, args, run, approved);
  return {.failed = true, .text = not_available_text(tool)};
}

std::string value_text(const bj::value& v) {
  if (auto s = json_string(v)) return *s;
  return bj::serialize(v);
}

link::ScreenReply series(ScreenState& state, const bj::object& args, std::string_view run, bool approved) {
  constexpr std::size_t kMaxSteps = 8;
  auto* steps = args.at("steps").if_array();
  if (!steps || steps->empty() || steps->size() > kMaxSteps)
    return reply(false, fmt::format("steps 要 1 到 {} 步；多了拆成几串，中途要看界面才能定的也拆开", kMaxSteps));
  if (auto snap = snapshot_for_action(state.memory, *state.backend, run, args); !snap)
    return reply(false, snap.error().message);
  state.series = true;
  std::vector<std::string> lines;
  std::optional<std::string> stop;
  std::size_t stopped_at = 0;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    std::size_t number = i + 1;
    bj::object step = (*steps)[i].is_object() ? (*steps)[i].get_object() : bj::object{};
    std::string description;
    if (auto* v = step.if_contains("do")) description += value_text(*v);
    if (auto* v = step.if_contains("element")) description += fmt::format(" [{}]", value_text(*v));
    if (auto* v = step.if_contains("key")) description += " " + value_text(*v);
    if (auto* v = step.if_contains("direction")) description += " " + value_text(*v);
    for (std::string_view key : {"text", "value"})
      if (auto* v = step.if_contains(key))
        description += "「" + link::truncate_chars(link::collapse_whitespace(value_text(*v)), 30) + "」";
    std::string word = ascii::lowered(arg_text(step, "do"));
    step.stable_erase("do");
    step.stable_erase("steps");
    if (auto* app = args.if_contains("app")) step["app"] = *app;
    bool step_approved = number == 1 && approved;
    ActionResult result;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWords{{
        {"click", "screen_click"},
        {"type", "screen_type"},
        {"key", "screen_key"},
        {"scroll", "screen_scroll"},
        {"set_value", "screen_set_value"},
    }};
    auto it = std::ranges::find_if(kWords, [&](const auto& w) { return w.first == word; });
    if (it == kWords.end())
      result = {.failed = true, .text = "do 要是 click / type / key / scroll / set_value"};
    else
      result = run_action(state, it->second, step, run, step_approved);
    bool needs_approval = result.text.starts_with("[要你批准]");
    if (result.failed) {
      if (number == 1 && needs_approval) {
        state.series = false;
        return reply(false, result.text);
      }
      stop = fmt::format("停在第 {} 步：{}——{}{}", number, description, result.text,
                         needs_approval ? "（要用户批的，单独调一次那件工具）" : "");
      stopped_at = number;
      break;
    }
    lines.push_back(fmt::format("{}. {}——{}", number, description, result.text));
    if (!result.text.starts_with("【做到了】")) {
      stop = fmt::format("停在第 {} 步（确认不了）", number);
      stopped_at = number;
      break;
    }
  }
  state.series = false;
  std::string text = fmt::format("一串 {} 步", steps->size());
  text += stop ? fmt::format("，做了 {} 步：", lines.size()) : std::string("，都做到了：");
  if (!lines.empty()) text += "\n" + fmt::format("{}", fmt::join(lines, "\n"));
  if (stop) {
    text += "\n" + *stop;
    if (stopped_at != steps->size()) text += "，后面的没做";
  }
  if (lines.empty()) return reply(false, std::move(text));
  text += look_again(state, run).text;
  return reply(true, std::move(text));
}

// The job channel: many senders (copies of one shared sender), one receiver.
struct Channel {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<link::ScreenJob> jobs;
  bool closed = false;
};

class JobSender : public link::ScreenJobs {
 public:
  explicit JobSender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  ~JobSender() override {
    std::lock_guard lk(ch_->mu);
    ch_->closed = true;
    ch_->cv.notify_all();
  }
  bool send(link::ScreenJob job) override {
    std::lock_guard lk(ch_->mu);
    if (ch_->closed) return false;
    ch_->jobs.push_back(std::move(job));
    ch_->cv.notify_one();
    return true;
  }

 private:
  std::shared_ptr<Channel> ch_;
};

struct ThreadStart {
  std::shared_ptr<Channel> ch;
  std::shared_ptr<OwnHosts> own_hosts;
  std::shared_ptr<std::atomic<bool>> forget;
  std::function<std::unique_ptr<platform::ScreenBackend>()> open_backend;
};

void job_loop(ThreadStart start) {
  auto state = make_screen_state(start.open_backend());
  state.own_hosts = std::move(start.own_hosts);
  state.forget = std::move(start.forget);
  while (true) {
    std::unique_lock lk(start.ch->mu);
    start.ch->cv.wait(lk, [&] { return start.ch->closed || !start.ch->jobs.empty(); });
    if (start.ch->jobs.empty()) return;
    auto job = std::move(start.ch->jobs.front());
    start.ch->jobs.pop_front();
    lk.unlock();
    job.reply.reply(run_screen_job(state, job.tool, job.args, job.run, job.approved));
  }
}

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  job_loop(std::move(*start));
  return nullptr;
}

}  // namespace

ScreenState make_screen_state(std::unique_ptr<platform::ScreenBackend> backend) {
  ScreenState s;
  s.backend = std::move(backend);
  s.start_error = s.backend->start_error();
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  add_actions(s);
  return s;
}

std::string automation_down_text(const ScreenState& state) {
  return fmt::format(fmt::runtime(kAutomationDown), platform::desktop_screen_tables().driver_name, state.start_error);
}

std::string not_available_text(std::string_view tool) {
  return fmt::format(
      "{} 在这台电脑上还不能用：这一版的屏幕工具只会看（screen_apps、screen_windows、screen_look、screen_doctor），"
      "还不会点、填字、按键、滚动、设值和截图——这些请用户自己来",
      tool);
}

link::ScreenReply run_screen_job(ScreenState& state, std::string_view tool, const bj::object& args,
                                 std::string_view run, bool approved) {
  if (state.forget->exchange(false)) state.memory.clear();
  if (tool == "screen_doctor") return reply(true, screen_doctor(state));
  if (state.backend->monitor_count() == 0) return reply(false, "[没有显示器] 这台电脑现在没接显示器");
  if (state.backend->session_locked())
    return reply(false, "[屏幕锁着] 这台电脑锁屏了，屏幕工具看不到也动不了——请用户解锁后再试");
  if (tool == "screen_shot") return screen_shot(state, args);
  if (!state.start_error.empty()) return reply(false, automation_down_text(state));
  if (tool == "screen_apps") return reply(true, screen_apps_text(list_app_windows(*state.backend, state.processes)));
  if (tool == "screen_windows") return windows_glue(state, args);
  if (tool == "screen_look") return look_glue(state, args, run);
  if (tool == "screen_click" && args.contains("steps")) return series(state, args, run, approved);
  if (tool == "screen_click" || tool == "screen_type" || tool == "screen_key" || tool == "screen_scroll" ||
      tool == "screen_set_value") {
    auto result = run_action(state, tool, args, run, approved);
    return reply(!result.failed, std::move(result.text));
  }
  return reply(false, fmt::format("这台电脑上没有 {}", tool));
}

LookAgain look_again(ScreenState& state, std::string_view run) {
  if (state.series) return {};
  state.sleep(std::chrono::milliseconds(450));
  auto* old = state.memory.find(run);
  if (!old) return {};
  auto old_id = old->id;
  auto old_hash = old->tree_hash;
  auto handle = old->handle;
  auto pid = old->pid;
  auto old_elements = old->elements;
  if (!state.backend->window_exists(handle)) {
    state.memory.forget(run);
    return {true, "\n（那个窗口关了）"};
  }
  auto windows = list_app_windows(*state.backend, state.processes);
  auto it = std::ranges::find_if(windows, [&](const AppWindow& w) { return w.handle == handle; });
  if (it == windows.end()) return {true, ""};
  auto ctx = snapshot_context(state);
  auto snap = take_snapshot(ctx, *it);
  if (!snap) {
    state.memory.forget(run);
    bool other = std::ranges::any_of(windows, [&](const AppWindow& w) { return w.pid == pid && w.handle != handle; });
    return {true, fmt::format("\n（再看没看成：{}{}）", snap.error().message,
                              other ? "；这个 App 开了新窗口，screen_apps 看看" : "")};
  }
  if (snap->tree_hash == old_hash) {
    snap->id = old_id;
    state.memory.remember(std::string(run), std::move(*snap));
    return {false, "\n界面和上次一样，编号照旧能用"};
  }
  auto diff = diff_text(old_elements, snap->elements);
  auto tree = snapshot_tree_text(*snap, "", 40);
  state.memory.remember(std::string(run), std::move(*snap));
  return {true, fmt::format("\n\n{}现在的界面（编号换新了）：\n{}", diff, tree)};
}

ActionResult verify_action(ScreenState& state, std::string_view run, ActionOutcome outcome) {
  auto again = look_again(state, run);
  if (outcome.tier == 1 && again.changed) {
    outcome.tier = 0;
    if (outcome.text_on_change)
      outcome.text = *outcome.text_on_change;
    else if (outcome.text == kUnconfirmedText)
      outcome.text = "做到了";
    outcome.text_on_change.reset();
  }
  return {.failed = outcome.tier == 2, .text = outcome_text(outcome) + again.text};
}

std::string screen_doctor(ScreenState& state) {
  auto& b = *state.backend;
  auto& tables = platform::desktop_screen_tables();
  std::vector<std::string> lines;
  bool usable = false;
  if (!state.start_error.empty()) {
    lines.push_back(fmt::format("屏幕驱动：{} 起不来（{}）", tables.driver_name, state.start_error));
  } else if (auto err = b.probe_accessibility()) {
    lines.push_back(fmt::format("屏幕驱动：{} 起不来（{}）", tables.driver_name, *err));
  } else {
    lines.emplace_back(tables.driver_ok_line);
    usable = true;
  }
  int monitors = b.monitor_count();
  auto primary = b.primary_monitor();
  lines.push_back(fmt::format("显示器：{} 个，主屏 {}×{}", monitors, primary.width, primary.height));
  bool locked = b.session_locked();
  lines.push_back(fmt::format("锁屏：{}", locked ? "锁着" : "没锁"));
  std::string front_name, front_title;
  for (auto& w : b.list_windows())
    if (w.foreground) {
      front_name = state.processes.names(b, w.pid, w.handle).app_name;
      front_title = link::truncate_chars(w.title, 60);
      break;
    }
  lines.push_back(fmt::format("前台：{}「{}」", front_name, front_title));
  if (auto* last = state.memory.newest()) {
    auto line = fmt::format("最后一次 screen_look：{} · 窗口 #{}（快照 {}）", last->app_name, last->handle, last->id);
    if (state.memory.size() >= 2) line += fmt::format("；另有 {} 条对话也有快照", state.memory.size() - 1);
    lines.push_back(std::move(line));
  }
  for (auto& note : b.session_notes()) lines.push_back(note);
  std::string_view verdict = !usable         ? "读不了界面：请用户重启 Tovix 再试"
                             : monitors == 0 ? "这台电脑现在没接显示器"
                             : locked        ? "屏幕锁着：请用户解锁后再试"
                                             : "一切正常，屏幕工具能用";
  lines.push_back(fmt::format("结论：{}", verdict));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::shared_ptr<link::ScreenJobs>> start_screen_thread(
    std::shared_ptr<OwnHosts> own_hosts, std::shared_ptr<std::atomic<bool>> forget,
    std::function<std::unique_ptr<platform::ScreenBackend>()> open_backend) {
  auto ch = std::make_shared<Channel>();
  auto start =
      std::make_unique<ThreadStart>(ThreadStart{ch, std::move(own_hosts), std::move(forget), std::move(open_backend)});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(Error{.code = "thread", .message = std::strerror(rc)});
  start.release();
  pthread_setname_np(thread, "tovix-screen");
  return std::make_shared<JobSender>(std::move(ch));
}

}  // namespace tovix::screen
