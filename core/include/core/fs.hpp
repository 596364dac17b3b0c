#pragma once
// File helpers: whole-file reads with a size cap, the atomic replace that every
// stored file goes through, and the XDG base folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix {

namespace fs = std::filesystem;

// Reads a whole file. A file larger than `max_bytes` is an error with code
// "too_large" (nothing is read past the cap); a missing file has code "missing".
Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes);

// Writes `bytes` to `tmp` (same folder as `target`), fsyncs it, renames it over
// `target` and fsyncs the folder. On any failure the temporary file is removed
// and `target` is left as it was.
// Before it writes, the temporary files of `target` whose writer has ended (a
// process killed between create and rename) are removed.
Status atomic_write(const fs::path& target, std::string_view bytes, const fs::path& tmp);
// As above, with the temporary name "<name>.<pid>-<n>.tmp" (n: a process-wide counter).
Status atomic_write(const fs::path& target, std::string_view bytes);
// The temporary name used by the second form, for the next counter value.
fs::path next_temp_name(const fs::path& target);

// Copies a file over another, replacing it.
Status copy_file_replace(const fs::path& from, const fs::path& to);

// $VAR when set and absolute, else $HOME/fallback; nullopt when neither exists.
std::optional<fs::path> xdg_dir(const char* var, std::string_view home_fallback);
// The user's home folder ($HOME, else the password database).
std::optional<fs::path> home_folder();

}  // namespace tovix
