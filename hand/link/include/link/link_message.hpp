#pragma once
// One message the cloud sends on the device link, read: JSON with a string
// "type"; anything else is ignored.
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace tovix::link {

struct LinkMessage {
  enum class Kind { ignored, call, answer, welcome };
  Kind kind = Kind::ignored;
  boost::json::value value;  // the whole message (call and answer)
  std::string prefix;        // welcome: its "prefix" when a string, else ""
};

LinkMessage read_link_message(std::string_view data);

}  // namespace tovix::link
