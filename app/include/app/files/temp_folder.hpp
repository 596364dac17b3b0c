#pragma once
// The folder `file_open` downloads into before the file's program opens it.
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace tovix::app {

// "{temp_root}/Tovix-{uid}/{safe project, or tovix}". The shared temporary
// folder is writable by everyone: Tovix-{uid} is made 0700 and must be a
// directory of ours, not a link; the system's error text otherwise.
Result<std::filesystem::path> temp_download_folder(const std::filesystem::path& temp_root,
                                                   const std::optional<std::string>& project);

}  // namespace tovix::app
