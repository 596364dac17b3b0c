// What /proc tells of a process: its start time and its program's name.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

namespace {

// A file that cannot be opened gives an empty string, which both callers handle as a process that
// tells nothing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::optional<std::uint64_t> proc_start_time(std::uint32_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name may itself hold spaces and parentheses, as in "42 (a) b) S 1", so fields are
  // counted from the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  // Fields after the command: state is field 3; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(in >> field)) return std::nullopt;
  }
  try {
    // After 20 reads the field is number 22; stoull throws when it is no number or too large.
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

std::string proc_exe_name(std::uint32_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  std::string base = ec ? std::string() : exe.filename().string();
  // The kernel adds this 10-character suffix to the link once the program's file has been removed,
  // for instance by an upgrade while it runs.
  if (base.ends_with(" (deleted)")) base.resize(base.size() - 10);
  if (base.empty()) {
    base = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!base.empty() && (base.back() == '\n' || base.back() == ' ')) base.pop_back();
  }
  // A name that is nothing but the extension is kept, so stripping never empties it.
  for (std::string_view ext : {".exe", ".AppImage"})
    if (base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  return base;
}

}  // namespace tovix::platform::screen_parts
