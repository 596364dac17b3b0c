#pragma once
// The address under which the cloud serves a file of the user's space.
#include <optional>
#include <string>
#include <string_view>

#include "cloud/session.hpp"
#include "core/error.hpp"

namespace tovix::app {

// The address of a space file: "/api/space/files" under the server, each part
// of the space path one percent-encoded segment ("", "." and ".." dropped),
// then `project` (when not empty) and `zip=1`.
Result<std::string> space_file_url(const cloud::SessionStore& store, std::string_view space_path,
                                   const std::optional<std::string>& project, bool zip);

}  // namespace tovix::app
