// Approval asks and progress notes over the device link, and the Hand's
// guarded state.
#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <random>

#include "core/utf8.hpp"
#include "handlib/code_task.hpp"
#include "handlib/hand.hpp"
#include "handlib/text.hpp"

namespace tovix::handlib {

// ---- link slot ----

void LinkSlot::set(LinkSender sender) {
  std::lock_guard lk(mu_);
  sender_ = std::move(sender);
}

void LinkSlot::clear() {
  std::lock_guard lk(mu_);
  sender_.reset();
}

bool LinkSlot::installed() const {
  std::lock_guard lk(mu_);
  return sender_.has_value();
}

bool LinkSlot::send(bj::value message) const {
  // The sender is taken under the lock and called outside it, so that this
  // lock is never held together with another (the pending asks' one).
  std::optional<LinkSender> sender;
  {
    std::lock_guard lk(mu_);
    sender = sender_;
  }
  return sender && *sender && (*sender)(std::move(message));
}

bool send_to_link(Hand& hand, bj::value message) { return hand.link_slot.send(std::move(message)); }

// ---- pending asks ----

struct PendingAsks::Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> value;
  bool dropped = false;
};

PendingAsks::PendingAsks() = default;
PendingAsks::~PendingAsks() = default;

std::shared_ptr<PendingAsks::Slot> PendingAsks::insert(const std::string& ask_id) {
  auto slot = std::make_shared<Slot>();
  std::shared_ptr<Slot> old;
  {
    std::lock_guard lk(mu_);
    auto& entry = slots_[ask_id];
    old = std::exchange(entry, slot);
  }
  if (old) {
    std::lock_guard lk(old->mu);
    old->dropped = true;
    old->cv.notify_all();
  }
  return slot;
}

void PendingAsks::remove(const std::string& ask_id, const std::shared_ptr<Slot>& slot) {
  std::lock_guard lk(mu_);
  auto it = slots_.find(ask_id);
  if (it != slots_.end() && it->second == slot) slots_.erase(it);
}

bool PendingAsks::deliver(const std::string& ask_id, bool yes) {
  std::lock_guard lk(mu_);
  auto it = slots_.find(ask_id);
  if (it == slots_.end()) return false;
  Slot& s = *it->second;
  std::lock_guard slk(s.mu);
  if (!s.value) s.value = yes;  // the first answer counts
  s.cv.notify_all();
  return true;
}

std::size_t PendingAsks::size() const {
  std::lock_guard lk(mu_);
  return slots_.size();
}

bool PendingAsks::wait(Slot& slot, std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lk(slot.mu);
  auto ready = [&] { return slot.value.has_value() || slot.dropped; };
  if (deadline)
    slot.cv.wait_until(lk, *deadline, ready);
  else
    slot.cv.wait(lk, ready);
  return slot.value.value_or(false);
}

// ---- file stamps ----

void FileStamps::put(const fs::path& resolved, FileStamp stamp) {
  std::lock_guard lk(mu_);
  stamps_[resolved.string()] = stamp;
}

std::optional<FileStamp> FileStamps::get(const fs::path& resolved) const {
  std::lock_guard lk(mu_);
  auto it = stamps_.find(resolved.string());
  if (it == stamps_.end()) return std::nullopt;
  return it->second;
}

// ---- asking the user ----

namespace {

std::string new_ask_id() {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uint64_t low = gen();
  std::uint64_t high = gen() & 0xFFFF;
  return fmt::format("{:012x}", (high << 32) | low);
}

}  // namespace

bool ask_user(Hand& hand, std::string_view call_id, std::string_view question) {
  if (!hand.link_slot.installed()) return hand.gate && hand.gate(std::string(question));

  std::string ask_id = new_ask_id();
  auto slot = hand.pending_asks.insert(ask_id);
  bj::object msg;
  msg["type"] = "ask";
  msg["id"] = call_id;
  msg["ask"] = ask_id;
  msg["what"] = question;
  bool yes = false;
  if (send_to_link(hand, std::move(msg))) {
    double secs = hand.ask_timeout.count();
    if (std::isnan(secs) || secs < 0) secs = 0;
    auto now = std::chrono::steady_clock::now();
    // A deadline beyond what the clock can hold means no limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    double room = std::chrono::duration<double>(std::chrono::steady_clock::time_point::max() - now).count();
    if (secs < room * 0.5)
      deadline =
          now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(secs));
    yes = PendingAsks::wait(*slot, deadline);
  }
  hand.pending_asks.remove(ask_id, slot);
  return yes;
}

void hand_deliver_answer(PendingAsks& pending, const bj::value& answer) {
  const bj::object* o = answer.if_object();
  if (!o) return;
  std::string ask_id;
  if (const bj::value* a = o->if_contains("ask")) {
    if (a->is_string())
      ask_id = std::string(a->get_string());
    else if (json_truthy(*a))
      ask_id = json_to_py_text(*a);
  }
  const bj::value* ok = o->if_contains("ok");
  bool yes = ok && ok->is_bool() && ok->get_bool();
  pending.deliver(ask_id, yes);
}

void hand_deliver_answer(Hand& hand, const bj::value& answer) { hand_deliver_answer(hand.pending_asks, answer); }

std::chrono::duration<double> ask_timeout_from_env() {
  const char* v = std::getenv("TOVIX_HAND_ASK_TIMEOUT");
  std::chrono::duration<double> fallback{300.0};
  if (!v || !*v || std::isspace(static_cast<unsigned char>(*v))) return fallback;
  char* end = nullptr;
  double secs = std::strtod(v, &end);
  if (end == v || *end != 0) return fallback;
  if (std::isnan(secs) || secs < 0) secs = 0;
  return std::chrono::duration<double>(secs);
}

// ---- progress ----

void report_progress(Hand& hand, CodeTaskState& task, const bj::object& tool_call) {
  std::string step = json_to_py_text_opt(tool_call.if_contains("title"));
  if (step.empty()) step = json_to_py_text_opt(tool_call.if_contains("kind"));
  if (step.empty()) step = "动了一下";
  if (!hand.link_slot.installed()) return;
  auto now = hand.clock->now();
  if (task.last_progress && now - *task.last_progress < std::chrono::seconds(3)) return;
  task.last_progress = now;
  bj::object msg;
  msg["type"] = "progress";
  msg["id"] = task.call_id;
  msg["text"] = utf8::first(utf8::lossy(step), 200);
  send_to_link(hand, std::move(msg));
}

}  // namespace tovix::handlib
