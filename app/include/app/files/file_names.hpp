#pragma once
// The name a file of the user's cloud space gets on this computer.
#include <string>
#include <string_view>

namespace tovix::app {

// The file name of the last part of a path, safe on every system.
std::string sanitize_file_name(std::string_view text);

}  // namespace tovix::app
