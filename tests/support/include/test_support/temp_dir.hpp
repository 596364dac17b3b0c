#pragma once
// A fresh folder for one test (or one benchmark run) under the system's
// temporary folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace tovix::testing {

// `<temp>/<prefix>-XXXXXX`, made with mode 0700, its path canonical; removed
// with all it holds when the object goes, also where a test took permissions
// away below it. A moved-from TempDir owns nothing.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tovix-test");
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to `name` (relative to the folder), making the folders on
  // the way; its path. Throws when the file cannot be written.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;
  // The bytes of `name`; empty when it cannot be read.
  std::string read(const std::filesystem::path& name) const;
  bool exists(const std::filesystem::path& name) const;

  std::filesystem::path path;
};

}  // namespace tovix::testing
