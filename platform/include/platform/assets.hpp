#pragma once
// The embedded asset table: the web interface's files, each one Brotli stream
// (RFC 7932), generated into the program at build time. Lookups are by the
// exact path in the page origin ("/index.html", "/assets/index-XXXX.js").
#include <cstddef>
#include <string_view>

namespace tovix::platform {

struct Asset {
  std::string_view path;    // begins with "/"
  std::string_view brotli;  // the file, compressed
};

struct AssetTable {
  const Asset* files = nullptr;  // sorted by path (byte order)
  std::size_t count = 0;
};

// The record for `path`, or nullptr.
const Asset* find_asset(const AssetTable& table, std::string_view path);

}  // namespace tovix::platform
