/*
 * Posted closures are queued under a mutex, and one idle source on the default GLib main context
 * drains them until none is left, however many posts arrive meanwhile.
 */
#include "gtk_main_queue.hpp"

namespace tovix::platform::gtk {

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

gboolean MainQueue::drain(gpointer self) {
  auto* q = static_cast<MainQueue*>(self);
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lk(q->mu_);
      if (q->queue_.empty()) {
        q->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(q->queue_.front());
      q->queue_.pop_front();
    }
    // Runs unlocked, so fn may itself call post; the loop then picks that work up.
    fn();
  }
}

MainQueue& main_queue() {
  static MainQueue* q = new MainQueue();
  return *q;
}

}  // namespace tovix::platform::gtk
