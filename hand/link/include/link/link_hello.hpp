#pragma once
// The first message of every connection: who this computer is and which
// tools, capabilities and skills it offers. Every message on the link is one
// JSON object written compact, keys in the order given here.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlib/hand.hpp"
#include "link/device_link.hpp"

namespace tovix::link {

inline constexpr std::size_t kMaxSkills = 30;
inline constexpr std::size_t kMaxSkillChars = 100'000;
inline constexpr std::size_t kMaxNameChars = 40;

// {type "hello", device, name, kind, tools, caps, skills (only when there is
// one), status, build}.
boost::json::object build_hello_message(const handlib::Hand& hand, const HelloSources& sources);

// The tools in hello order: the local tools (those not read-only get
// "approval": false), the screen tools, open_page, the mail tools when on.
boost::json::array hello_tools(const handlib::Hand& hand, const HelloSources& sources);
boost::json::object open_page_tool();

// Up to 30 {name, text} entries from the skills folders: each entry's
// SKILL.md that reads as UTF-8, line ends made LF, cut to 100,000 characters,
// in listing order.
boost::json::array read_skills(const std::vector<std::filesystem::path>& folders);

// This computer's name: the host name when it is set and valid UTF-8, else
// "Linux 电脑". The hello carries its first 40 characters.
std::string device_display_name();
std::string device_display_name_from(std::optional<std::string> host_name);

}  // namespace tovix::link
