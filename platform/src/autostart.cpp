#include "platform/autostart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/fs.hpp"

namespace tovix::platform {

namespace {

bool plain_exec_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("/._+,:@=-").find(c) != std::string_view::npos;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != s.npos; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<fs::path> autostart_entry_path(std::string_view identifier) {
  auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return fail("autostart", "no config folder: neither XDG_CONFIG_HOME nor a home folder is set");
  return *config / "autostart" / fmt::format("{}.desktop", identifier);
}

bool autostart_entry_enabled(const fs::path& entry) {
  auto text = read_file(entry, 64 * 1024);
  if (!text) return false;
  bool in_main = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    rest = nl == rest.npos ? std::string_view() : rest.substr(nl + 1);
    if (line.starts_with('[')) {
      in_main = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main) continue;
    auto eq = line.find('=');
    if (eq == line.npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::string desktop_exec_argument(std::string_view arg) {
  if (!arg.empty() && std::ranges::all_of(arg, plain_exec_char)) return std::string(arg);
  // First the quoting of the command line inside the key...
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // ...then the key's own string escapes, and field codes kept literal.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

Status write_autostart_entry(const fs::path& entry, std::string_view name, const fs::path& program,
                             const std::vector<std::string>& args) {
  if (has_line_break(program.string()) || has_line_break(name))
    return fail("autostart", "the program path or name has a line break");
  std::string exec = desktop_exec_argument(program.string());
  for (const auto& a : args) {
    if (has_line_break(a)) return fail("autostart", "a start argument has a line break");
    exec += ' ';
    exec += desktop_exec_argument(a);
  }
  std::string text = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.5\n"
      "Name={}\n"
      "Exec={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      name, exec, entry.stem().string());
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return fail("autostart", fmt::format("cannot make {}: {}", entry.parent_path().string(), ec.message()));
  return atomic_write(entry, text);
}

fs::path autostart_program_path(const fs::path& running) {
  auto current = running.parent_path().parent_path() / "current";
  std::error_code ec;
  if (fs::is_symlink(current, ec) && fs::equivalent(current, running.parent_path(), ec))
    return current / running.filename();
  return running;
}

Status remove_autostart_entry(const fs::path& entry) {
  std::error_code ec;
  fs::remove(entry, ec);
  if (ec) return fail("autostart", fmt::format("cannot remove {}: {}", entry.string(), ec.message()));
  return {};
}

}  // namespace tovix::platform
