/*
 * Finds the data folder: a non-empty TOVIX_DATA_DIR is used exactly as given, otherwise kBundleId
 * is appended to the XDG base.
 */
#include "app/state/paths.hpp"

#include <cstdlib>

#include "core/fs.hpp"

namespace tovix::app {

std::optional<std::filesystem::path> data_dir() {
  if (const char* d = std::getenv("TOVIX_DATA_DIR"); d && *d) return std::filesystem::path(d);
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / kBundleId;
}

}  // namespace tovix::app
