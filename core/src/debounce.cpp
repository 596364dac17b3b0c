/*
 * Gathers a burst of changes into one save, made by a detached thread once a whole delay passes
 * without a new change. changes counts the requests and saved holds the count last handled, so
 * flush() and the thread do not repeat each other's save.
 */
#include "core/debounce.hpp"

#include <thread>

namespace tovix {

DebouncedWriter::DebouncedWriter(std::function<void()> save, std::chrono::milliseconds delay, Clock& clock)
    : state_(std::make_shared<State>()) {
  state_->save = std::move(save);
  state_->delay = delay;
  state_->clock = &clock;
}

void DebouncedWriter::schedule() {
  state_->changes.fetch_add(1);
  if (state_->running.exchange(true)) return;  // the running writer sees the new count
  // Keeps State alive if the writer is destroyed first; the clock is a plain pointer and has to
  // outlive the thread.
  auto st = state_;
  std::thread([st] {
    std::uint32_t before = st->changes.load();
    for (;;) {
      st->clock->sleep_for(st->delay);
      std::uint32_t after = st->changes.load();
      // With a delay of 100 ms, changes at 0 and 60 ms are saved at 200 ms.
      if (after == before) break;
      before = after;
    }
    // Cleared before saving: a change from now on starts a fresh writer.
    st->running.store(false, std::memory_order_release);
    save_pending(*st);
  }).detach();
}

void DebouncedWriter::save_pending(State& st) {
  std::lock_guard lk(st.save_mu);
  std::uint32_t now = st.changes.load();
  if (now == st.saved) return;
  st.saved = now;
  st.save();
}

void DebouncedWriter::flush() { save_pending(*state_); }

bool DebouncedWriter::running() const { return state_->running.load(); }

}  // namespace tovix
