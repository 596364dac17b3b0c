#pragma once
// The web interface, built from ui/ and embedded at build time.
#include "platform/assets.hpp"

namespace tovix::ui {

const platform::AssetTable& asset_table();

}  // namespace tovix::ui
