// Start at log-in: the XDG autostart entry of the program,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop. The desktop session starts
// every entry there that is not hidden.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovix::platform {

// Where the entry of the program with this bundle identifier lives; an error
// when neither $XDG_CONFIG_HOME nor a home folder is known.
Result<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// Whether the entry is there and not switched off (Hidden=true, or the
// session settings' X-GNOME-Autostart-enabled=false).
bool autostart_entry_enabled(const std::filesystem::path& entry);

// Writes the entry (atomically) so that the session starts `program` with
// `args`. Refuses a program path or argument with a line break.
Status write_autostart_entry(const std::filesystem::path& entry, std::string_view name,
                             const std::filesystem::path& program, const std::vector<std::string>& args);

// The program path the entry names: a build the updater installed runs from
// <apps>/<version>/, and when <apps>/current links to that folder the entry
// names <apps>/current/<program> instead, so it still starts after the next
// update removes this version. Any other path is kept as it is.
std::filesystem::path autostart_program_path(const std::filesystem::path& running);

// Removes the entry; no entry is no error.
Status remove_autostart_entry(const std::filesystem::path& entry);

// One argument as the desktop entry format's Exec key holds it: as it is when
// it has only plain characters, else double-quoted with \ " ` $ escaped, and
// the whole escaped once more as the key's string value; % doubled.
std::string desktop_exec_argument(std::string_view arg);

}  // namespace tovix::platform
