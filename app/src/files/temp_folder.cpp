#include "app/files/temp_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "app/files/file_names.hpp"

namespace tovix::app {

namespace fs = std::filesystem;

namespace {

Status own_private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("io", std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail("io", std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return fail("io", std::strerror(EPERM));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail("io", std::strerror(errno));
  return {};
}

}  // namespace

Result<fs::path> temp_download_folder(const fs::path& temp_root, const std::optional<std::string>& project) {
  fs::path mine = temp_root / fmt::format("Tovix-{}", ::getuid());
  TOVIX_TRY(own_private_folder(mine));
  fs::path folder = mine / sanitize_file_name(project ? *project : "tovix");
  TOVIX_TRY(own_private_folder(folder));
  return folder;
}

}  // namespace tovix::app
