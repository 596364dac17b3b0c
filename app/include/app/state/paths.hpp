#pragma once
#include <filesystem>
#include <optional>

namespace tovix::app {

inline constexpr const char* kBundleId = "cn.tovix.windows";

// The per-user data folder: $TOVIX_DATA_DIR when set, else
// $XDG_DATA_HOME/cn.tovix.windows (default ~/.local/share/cn.tovix.windows);
// nullopt when no home folder is known.
std::optional<std::filesystem::path> data_dir();

}  // namespace tovix::app
