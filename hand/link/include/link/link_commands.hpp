#pragma once
// The hand state as the web interface sees it: the "hand-state" event sent to
// every window on each change, and the bodies of the commands `hand_state`
// (the record now) and `hand_device` (this computer's device id).
#include <boost/json/value.hpp>

#include <memory>
#include <string>

#include "link/hand_state.hpp"
#include "platform/app.hpp"

namespace tovix::link {

inline constexpr const char* kHandStateEvent = "hand-state";

// Sends each snapshot as "hand-state" to every window showing the app's pages.
// A failed send is dropped.
std::shared_ptr<HandStateSink> app_hand_state_sink(platform::AppHandle& app);

// `hand_state`: the record's eight keys as they stand.
boost::json::value hand_state_command(const HandStateRecord& record);
// `hand_device`: the device setting as a JSON string ("" when there is none yet).
boost::json::value hand_device_command(const std::string& device_setting);

}  // namespace tovix::link
