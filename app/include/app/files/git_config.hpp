#pragma once
// The Git configuration of a folder the user picks for a project.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovix::app {

// The size limit of a .git/config that folder_pick reads.
inline constexpr std::uintmax_t kGitConfigLimit = 262'144;

// The folder's .git/config: .git a real directory (not a link), its config a
// regular file of at most kGitConfigLimit bytes in UTF-8; none otherwise.
// The file is opened without following a link and without blocking, so a
// FIFO cannot hang the call.
std::optional<std::string> folder_git_config(const std::filesystem::path& folder);

}  // namespace tovix::app
