#pragma once
// The Linux backend's queue of work for the GTK thread: post_main and every
// reply, event and script that must run there go through it.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tovix::platform::gtk {

// Work posted to the GTK thread runs in the order it was posted.
class MainQueue {
 public:
  void post(std::function<void()> fn);

 private:
  static gboolean drain(gpointer self);

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

// The one queue, never destroyed (work may be posted while the program ends).
MainQueue& main_queue();

}  // namespace tovix::platform::gtk
