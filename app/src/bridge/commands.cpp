/*
 * Holds the table of commands a page may call and carries one call from the page to its answer.
 * handle_command looks the name up, copies the registered body and runner out of the guarded
 * registry, checks the arguments against the table and runs the body, in place or as a task.
 * Bodies and the runner have to be registered before the calls that need them, since a call takes
 * what the registry holds at that moment. An accepted call carries a Reply, which lets one answer
 * through and sends an error itself if it is dropped unanswered.
 */
#include "app/bridge/commands.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cmath>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/panic.hpp"
#include "core/runtime.hpp"

namespace tovix::app {

namespace bj = boost::json;

namespace {

using K = ArgKind;
constexpr auto M = RunsOn::main_thread;
constexpr auto T = RunsOn::task;

constexpr ArgSpec kNone[] = {{"", K::text}};  // placeholder for an empty span's storage
constexpr ArgSpec kPath[] = {{"path", K::text}};
constexpr ArgSpec kReferralInvite[] = {{"referral", K::opt_text}, {"invite", K::opt_text}};
constexpr ArgSpec kPathProject[] = {{"path", K::text}, {"project", K::opt_text}};
constexpr ArgSpec kFileSave[] = {{"path", K::text}, {"project", K::opt_text}, {"zip", K::opt_flag}};
constexpr ArgSpec kUrl[] = {{"url", K::text}};
constexpr ArgSpec kReferral[] = {{"referral", K::opt_text}};
constexpr ArgSpec kRequest[] = {{"request", K::object}};
constexpr ArgSpec kNotify[] = {{"title", K::text},    {"body", K::text},       {"project", K::opt_text},
                               {"need", K::opt_text}, {"decide", K::opt_flag}, {"expires", K::opt_number}};
constexpr ArgSpec kNeed[] = {{"need", K::opt_text}};
constexpr ArgSpec kXY[] = {{"x", K::number}, {"y", K::number}};
constexpr ArgSpec kOptRect[] = {{"rect", K::opt_rect}};
constexpr ArgSpec kLayout[] = {{"size", K::opt_size}, {"solid", K::rect_list}};
constexpr ArgSpec kWaiting[] = {{"waiting", K::count}};
constexpr ArgSpec kPrefs[] = {{"prefs", K::object}};
constexpr ArgSpec kSignedIn[] = {{"signedIn", K::flag}};
constexpr ArgSpec kForce[] = {{"force", K::opt_flag}};
constexpr ArgSpec kReason[] = {{"reason", K::opt_text}};
constexpr ArgSpec kBadge[] = {{"waiting", K::count}, {"working", K::flag}};
constexpr ArgSpec kId[] = {{"id", K::count}};
constexpr ArgSpec kStreamOpen[] = {{"path", K::text}, {"channel", K::channel}};
constexpr ArgSpec kOn[] = {{"on", K::flag}};
constexpr ArgSpec kAction[] = {{"action", K::text}};
constexpr ArgSpec kWebOpen[] = {{"url", K::text}, {"rect", K::panel_rect}};
constexpr ArgSpec kPanelRect[] = {{"rect", K::panel_rect}};

// Length 0 makes check_args loop over nothing, so a command with this list accepts whatever
// arguments come.
constexpr std::span<const ArgSpec> none{kNone, 0};

// A command needs a row here as well as a registered body: without the row handle_command returns
// false, without the body the call is rejected.
const CommandSpec kCommands[] = {
    {"app_info", none, M, false},
    {"apple_link", kPath, T, false},
    {"apple_login", kReferralInvite, T, false},
    {"dictate_start", none, T, true},
    {"dictate_stop", none, T, true},
    {"file_open", kPathProject, T, true},
    {"file_reveal", kPath, M, true},
    {"file_save", kFileSave, T, true},
    {"folder_pick", none, T, false},
    {"github_auth", kUrl, T, false},
    {"github_link", kPath, T, false},
    {"github_login", kReferral, T, false},
    {"grab_screen", none, T, false},
    {"hand_device", none, M, false},
    {"hand_state", none, M, false},
    {"link_take", none, M, true},
    {"local_chats", kRequest, T, true},
    {"mail_auth", kUrl, T, false},
    {"mail_command", kRequest, T, true},
    {"main_watching", none, M, false},
    {"notify", kNotify, M, false},
    {"notify_clear", kNeed, M, false},
    {"open_external", kUrl, M, false},
    {"pet_debug", none, M, false},
    {"pet_detach", kXY, M, false},
    {"pet_hero", kOptRect, M, false},
    {"pet_home", none, M, false},
    {"pet_layout", kLayout, M, false},
    {"pet_mark", kOptRect, M, false},
    {"pet_menu", kWaiting, M, false},
    {"pet_prefs", none, M, false},
    {"pet_prefs_set", kPrefs, M, false},
    {"pet_showing", none, M, false},
    {"pet_status", kSignedIn, M, false},
    {"quit_app", kForce, M, false},
    {"server_get", none, M, false},
    {"server_set", kUrl, M, false},
    {"session_clear", none, M, false},
    {"set_quit_guard", kReason, M, false},
    {"set_tray_badge", kBadge, M, false},
    {"show_main_window", none, M, false},
    {"stream_close", kId, M, false},
    {"stream_open", kStreamOpen, M, false},
    {"talk_hold_set", kOn, M, false},
    {"text_scale", none, M, false},
    {"update_check", none, T, false},
    {"update_install", kForce, M, false},
    {"update_state", none, M, false},
    {"web_close", none, T, false},
    {"web_nav", kAction, T, false},
    {"web_open", kWebOpen, T, false},
    {"web_place", kPanelRect, T, false},
    {"web_show", kOn, T, false},
    {"window_ready", kSignedIn, M, true},
};
static_assert(std::size(kCommands) == 54);

// What the JSON reader says of a value it did not expect.
std::string describe(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: return "null";
    case bj::kind::bool_: return fmt::format("boolean `{}`", v.get_bool());
    case bj::kind::int64: return fmt::format("integer `{}`", v.get_int64());
    case bj::kind::uint64: return fmt::format("integer `{}`", v.get_uint64());
    case bj::kind::double_: return fmt::format("floating point `{}`", json::format_double(v.get_double()));
    case bj::kind::string: return fmt::format("string {}", json::write(v));
    case bj::kind::array: return "sequence";
    case bj::kind::object: return "map";
  }
  return "value";
}

bool is_xywh(const bj::value& v) {
  if (!v.is_object()) return false;
  for (std::string_view k : {"x", "y", "w", "h"}) {
    const auto* e = v.get_object().if_contains(k);
    if (!e || !e->is_number()) return false;
  }
  return true;
}

// The count must match exactly: [0, 0, 10] fails for the default of 4, and opt_size passes n = 2
// for a pair.
bool is_rect(const bj::value& v, std::size_t n = 4) {
  if (!v.is_array() || v.get_array().size() != n) return false;
  for (const auto& e : v.get_array())
    if (!e.is_number()) return false;
  return true;
}

// Empty when the value fits the kind, else the reason.
std::string kind_fault(ArgKind kind, const bj::value* v) {
  // For the optional kinds a missing key and an explicit null mean the same. The order of the
  // tests below matters: absent is true for a null pointer, so v is dereferenced only when it
  // points at a value.
  bool absent = v == nullptr || v->is_null();
  auto want = [&](const char* what) {
    return fmt::format("invalid type: {}, expected {}", v ? describe(*v) : "null", what);
  };
  switch (kind) {
    case K::text: return v && v->is_string() ? "" : want("a string");
    case K::opt_text: return absent || v->is_string() ? "" : want("a string");
    case K::flag: return v && v->is_bool() ? "" : want("a boolean");
    case K::opt_flag: return absent || v->is_bool() ? "" : want("a boolean");
    case K::number: return v && v->is_number() ? "" : want("f64");
    case K::opt_number: return absent || v->is_number() ? "" : want("f64");
    case K::count: {
      // Counts must fit 32 bits: 4294967295 passes, 4294967296 is refused. Bodies that narrow the
      // value to 32 bits, such as stream_close, rely on this.
      auto n = v ? json::as_uint64(*v) : std::nullopt;
      return n && *n <= 0xffffffffu ? "" : want("u32");
    }
    case K::rect: return v && is_rect(*v) ? "" : want("an array of four numbers");
    case K::panel_rect:
      return v && (is_rect(*v) || is_xywh(*v)) ? "" : want("{x, y, w, h} or an array of four numbers");
    case K::opt_rect: return absent || is_rect(*v) ? "" : want("an array of four numbers");
    case K::opt_size: return absent || is_rect(*v, 2) ? "" : want("an array of two numbers");
    case K::rect_list: {
      if (!v || !v->is_array()) return want("a sequence");
      for (const auto& e : v->get_array())
        if (!is_rect(e)) return fmt::format("invalid type: {}, expected an array of four numbers", describe(e));
      return "";
    }
    case K::object: return v && v->is_object() ? "" : want("a map");
    case K::channel: return v && (v->is_string() || v->is_number() || v->is_object()) ? "" : want("a channel");
  }
  return "unknown kind";
}

// Bodies by command name, and the runner that takes over task commands when one is set. Both sit
// behind one lock, so a call reads them together.
struct Registry {
  std::unordered_map<std::string, CommandBody> bodies;
  std::function<void(std::function<void()>)> runner;
};

Guarded<Registry>& registry() {
  static Guarded<Registry> r;
  return r;
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// The length test is a quick way out that mirrors the table: the shortest name, notify, has 6
// characters and the longest, show_main_window, has 16. A new name outside that range is not found
// unless the bounds move with it.
const CommandSpec* match_command(std::string_view name) {
  if (name.size() < 6 || name.size() > 16) return nullptr;
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Checks the declared arguments in table order and returns the first fault; keys the table does
// not name are ignored. A required key that is absent gets its own wording, while one that is
// present but null goes through kind_fault: for mail_auth, {} ends in "missing required key url"
// and {"url": null} in "invalid type: null, expected a string".
Status check_args(const CommandSpec& spec, const bj::value& args) {
  static const bj::object empty;
  // Arguments that are not an object count as none given, so a command without required keys still
  // passes.
  const bj::object& o = args.is_object() ? args.get_object() : empty;
  for (const auto& a : spec.args) {
    auto it = o.find(a.key);
    const bj::value* v = it == o.end() ? nullptr : &it->value();
    std::string fault;
    if (!v &&
        (a.kind == K::text || a.kind == K::flag || a.kind == K::number || a.kind == K::count || a.kind == K::rect ||
         a.kind == K::panel_rect || a.kind == K::rect_list || a.kind == K::object || a.kind == K::channel)) {
      fault = fmt::format("command {} missing required key {}", spec.name, a.key);
    } else {
      fault = kind_fault(a.kind, v);
    }
    if (!fault.empty())
      return fail("args", fmt::format("invalid args `{}` for command `{}`: {}", a.key, spec.name, fault));
  }
  return {};
}

namespace {

using Send = std::function<void(Result<bj::value>)>;

struct ReplySlot {
  Send send;
  bool done = false;
};

}  // namespace

struct Reply::State {
  Guarded<ReplySlot> slot;

  // The sender for the first answer; nothing for any later one.
  std::optional<Send> take() {
    // Marking and moving happen in one locked step, so of two threads answering at once just one
    // gets the sender. The callers run it after the lock is released.
    return slot.with_lock([](ReplySlot& s) -> std::optional<Send> {
      if (s.done) return std::nullopt;
      s.done = true;
      return std::move(s.send);
    });
  }
};

Reply::Reply(Send send) : state_(std::make_shared<State>()) {
  state_->slot.with_lock([&](ReplySlot& s) { s.send = std::move(send); });
}

// The fallback that keeps a page from waiting forever: if no answer was taken before, an internal
// error is sent.
Reply::~Reply() {
  if (!state_) return;
  auto send = state_->take();
  if (!send) return;
  spdlog::error("a command ended without an answer");
  if (*send) (*send)(fail("internal", "这个操作没有完成，请再试一次"));
}

void Reply::operator()(Result<bj::value> r) {
  auto send = state_->take();
  if (!send) {
    spdlog::warn("a command answered twice; the second answer is dropped");
    return;
  }
  if (*send) (*send)(std::move(r));
}

void Reply::resolve(bj::value v) { (*this)(std::move(v)); }
void Reply::reject(std::string sentence) { (*this)(fail("command", std::move(sentence))); }

// Registering a name again replaces the earlier body; the name is not checked against the table.
void register_command_body(std::string_view name, CommandBody body) {
  registry().with_lock([&](Registry& r) { r.bodies[std::string(name)] = std::move(body); });
}

void set_command_runner(std::function<void(std::function<void()>)> run) {
  registry().with_lock([&](Registry& r) { r.runner = std::move(run); });
}

// Returns false only for a name the table lacks, and then leaves the call untouched. True means
// the call was taken on, not that it succeeded.
bool handle_command(platform::AppHandle& app, platform::Invocation& call) {
  const CommandSpec* spec = match_command(call.command);
  if (!spec) return false;
  CommandBody body;
  std::function<void(std::function<void()>)> runner;
  // Copies are taken so that the body runs without the registry lock, and a body may itself
  // register commands.
  registry().read([&](const Registry& r) {
    if (auto it = r.bodies.find(call.command); it != r.bodies.end()) body = it->second;
    runner = r.runner;
  });
  CommandCall cc{&app, call.window, {}, Reply(std::move(call.reply)), std::move(call.open_channel)};
  auto run = [spec, body = std::move(body), cc = std::move(cc), args = std::move(call.args)]() mutable {
    // The check runs before the body in the same job, because bodies read required arguments by
    // kind without testing them again.
    if (auto ok = check_args(*spec, args); !ok) {
      cc.reply(std::unexpected(ok.error()));
      return;
    }
    if (args.is_object()) cc.args = std::move(args.get_object());
    if (!body) {
      cc.reply.reject(fmt::format("这个版本还没有「{}」功能", spec->name));
      return;
    }
    try {
      // On a throw the call dies with the unwinding body, and the Reply's destructor sends the
      // rejection if nothing was answered yet.
      body(std::move(cc));
    } catch (...) {
      // A panic of one command: recorded, its call rejected, the run goes on.
      report_panic("", fmt::format("command {}: {}", spec->name, current_exception_text("unknown exception")));
    }
  };
  // No thread switch happens here, so main-thread commands depend on the caller already being on
  // that thread.
  if (spec->runs == RunsOn::main_thread) {
    run();
    return true;
  }
  // std::function needs a callable it can copy; the shared pointer gives it one without copying
  // the call and its Reply.
  auto job = std::make_shared<decltype(run)>(std::move(run));
  // The runner from set_command_runner comes first, then the app's Runtime, and a thread of its
  // own if there is neither.
  if (runner) {
    runner([job] { (*job)(); });
  } else if (auto runtime = app.states().get<Runtime>()) {
    asio::post(runtime->executor(), [job] { (*job)(); });
  } else {
    std::thread([job] { (*job)(); }).detach();
  }
  return true;
}

}  // namespace tovix::app
