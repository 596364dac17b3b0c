// The "hand-state" event and the hand_state / hand_device command bodies.
#include "link/link_commands.hpp"

namespace tovix::link {

namespace {

class AppEventSink final : public HandStateSink {
 public:
  explicit AppEventSink(platform::AppHandle& app) : app_(app) {}
  void emit_hand_state(const HandState& snapshot) override {
    app_.emit(kHandStateEvent, serialize_hand_state(snapshot));
  }

 private:
  platform::AppHandle& app_;
};

}  // namespace

std::shared_ptr<HandStateSink> app_hand_state_sink(platform::AppHandle& app) {
  return std::make_shared<AppEventSink>(app);
}

boost::json::value hand_state_command(const HandStateRecord& record) { return serialize_hand_state(record.snapshot()); }

boost::json::value hand_device_command(const std::string& device_setting) {
  return boost::json::string(device_setting);
}

}  // namespace tovix::link
