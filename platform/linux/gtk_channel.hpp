#pragma once
// A bridge channel of the Linux backend: messages from native code to one
// page of a window.
#include <cstdint>
#include <memory>

#include "gtk_window.hpp"
#include "platform/backend.hpp"

namespace tovix::platform::gtk {

// A channel belongs to the page that made it: once the view shows another
// document (a reload reuses channel ids), it takes no more messages, and
// messages still queued for the old page are dropped.
class GtkChannel final : public Channel {
 public:
  GtkChannel(std::weak_ptr<GtkAppWindow> window, std::uint64_t page, std::uint64_t id)
      : window_(std::move(window)), page_(page), id_(id) {}
  std::uint64_t id() const override { return id_; }
  bool send(bj::value message) override;

 private:
  std::weak_ptr<GtkAppWindow> window_;
  std::uint64_t page_;
  std::uint64_t id_;
};

}  // namespace tovix::platform::gtk
