#pragma once
// The debounced writer shared by every file that changes in bursts
// (settings.json during a pet drag, window.json while the main window moves):
// a change counter and a running flag; the writer thread sleeps until the
// counter has been stable for one delay, clears the flag, then saves. A quit
// calls flush() to save a pending change at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/clock.hpp"

namespace tovix {

class DebouncedWriter {
 public:
  DebouncedWriter(std::function<void()> save, std::chrono::milliseconds delay = std::chrono::milliseconds(500),
                  Clock& clock = real_clock());

  // Counts a change; starts a writer thread unless one is running already.
  void schedule();
  // True while a writer thread waits or saves.
  bool running() const;
  // Saves now when a change has not been saved yet; waits for a save that is
  // under way. The waiting writer then finds nothing left to save.
  void flush();

 private:
  struct State {
    std::function<void()> save;
    std::chrono::milliseconds delay;
    Clock* clock;
    std::atomic<std::uint32_t> changes{0};
    std::atomic<bool> running{false};
    std::mutex save_mu;       // one save at a time
    std::uint32_t saved = 0;  // the change count the last save covered (under save_mu)
  };
  static void save_pending(State& st);
  std::shared_ptr<State> state_;
};

}  // namespace tovix
