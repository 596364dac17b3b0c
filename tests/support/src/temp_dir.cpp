/*
 * Gives a test a folder of its own that disappears with the object. The constructor makes it;
 * write, read and exists work relative to it; a move passes it on and leaves an empty path, which
 * tells the destructor there is nothing to remove.
 */
#include "test_support/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tovix::testing {

namespace fs = std::filesystem;

namespace {

// Gives the owner back every right on `dir` and the folders below it, so that
// remove_all can list and empty them.
void restore_owner_rights(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  // symlink_status does not follow links, so a link to a folder is not entered and rights outside
  // the tree stay as they are.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->symlink_status(ec).type() == fs::file_type::directory) restore_owner_rights(it->path());
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X in pattern itself, hence the mutable string.
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path = fs::canonical(pattern);
}

TempDir::~TempDir() {
  if (path.empty()) return;
  restore_owner_rights(path);
  std::error_code ec;
  fs::remove_all(path, ec);
}

TempDir::TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // dropped takes over the old folder and removes it at the end of this block.
    TempDir dropped(std::move(*this));
    path = std::exchange(other.path, {});
  }
  return *this;
}

fs::path TempDir::write(const fs::path& name, std::string_view bytes) const {
  fs::path file = path / name;
  std::error_code ec;
  // An error here is not lost: the file then fails to open and the check after close throws.
  // Closing first makes a failed flush count as well.
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string TempDir::read(const fs::path& name) const {
  std::ifstream in(path / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::exists(const fs::path& name) const { return fs::exists(path / name); }

}  // namespace tovix::testing
