#pragma once
// The debounced writer shared by every file that changes in bursts
// (settings.json during a pet drag, window.json while the main window moves):
// a change counter and a running flag; the writer thread sleeps until the
// counter has been stable for one delay, clears the flag, then saves.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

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

 private:
  struct State {
    std::function<void()> save;
    std::chrono::milliseconds delay;
    Clock* clock;
    std::atomic<std::uint32_t> changes{0};
    std::atomic<bool> running{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovix
