/*
 * Sends channel messages to their page as scripts evaluated from the main queue.
 */
#include "gtk_channel.hpp"

#include "gtk_main_queue.hpp"

namespace tovix::platform::gtk {

bool GtkChannel::send(bj::value message) {
  auto win = window_.lock();
  if (!win || win->page() != page_) return false;
  main_queue().post([w = window_, page = page_, id = id_, m = std::move(message)] {
    if (auto win = w.lock(); win && win->page() == page) win->evaluate(channel_script(id, m));
  });
  // True means queued, not delivered: the page may still change before the task runs.
  return true;
}

}  // namespace tovix::platform::gtk
