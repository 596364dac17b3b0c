#pragma once
// The danger rules: which texts are refused outright (red line) and which
// commands, paths and open targets need the user's approval first. Pure
// functions over text; the rule lists are compiled once, on first use, and
// shared read-only by every thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::danger {

// The readings of a command text, in order: the text as given; with $IFS
// blanked, empty quote pairs and backslashes dropped; that without carets and
// backticks; decoded Base64 blobs; the inner commands of shell wrappers
// (powershell -c, cmd /c, sh -c, eval); then the readings that close the
// written list's gaps (carets and backticks dropped from the raw text; a shell
// reading with line continuations joined, ANSI-C quotes decoded, $IFS and
// positional expansions blanked and every quote dropped; brace lists
// expanded; PowerShell's look-alike dashes, spaces and quotes made ASCII;
// nested encodings decoded). A reading equal to an earlier one is not repeated.
std::vector<std::string> command_readings(std::string_view text);

// Where a command runs, for the reading that resolves its words the way the
// shell would: the folder it starts in (absolute; empty when not known, then
// relative words stay as written), the home folder (empty: a home under
// /home is assumed, so that climbing out of it still reaches /home and /),
// the local tools' test of a key or credential file, and a bounded glob
// expansion (absent: a glob is judged by its own text). The runner fills it
// from the Hand; every field may be left empty.
struct CommandPlace {
  std::string folder;
  std::string home;
  std::function<bool(std::string_view path)> sensitive;
  std::function<std::vector<std::string>(std::string_view pattern)> glob;
};

// The folder a command given `cwd` (relative to `folder`, "~" forms and ".."
// resolved lexically) starts in.
std::string place_folder(const CommandPlace& place, std::string_view cwd);

std::vector<std::string> command_readings(std::string_view text, const CommandPlace& place);

// The readings joined by line breaks.
std::string normalize_command(std::string_view text);

enum class RuleList { red_line, approval };

// Number of rules of a list (the written ones and the added ones).
std::size_t rule_count(RuleList list);

// The reason of the first rule of the list, in order, whose expression
// matches anywhere in `text`. An engine error while matching a rule (a limit
// reached, text that is not UTF-8) counts as a match of that rule.
std::optional<std::string> match_danger_rules(RuleList list, std::string_view text);

// The red-line test: the red-line list over normalize_command(text).
std::optional<std::string> command_danger_reason(std::string_view text);
std::optional<std::string> command_danger_reason(std::string_view text, const CommandPlace& place);

struct DangerVerdict {
  enum class Kind { allowed, red_line, approval };
  Kind kind = Kind::allowed;
  std::string reason;  // empty when allowed
};

// The approval test of a command: the red-line list, then the approval list,
// over the readings, then what its words tell (a key or credential file
// named, a shape the rules cannot read through, sed -i over many files); the
// first reason wins.
DangerVerdict command_verdict(std::string_view command);
DangerVerdict command_verdict(std::string_view command, const CommandPlace& place);

// The reasons of the word tests, as the verdicts give them.
inline constexpr std::string_view kReadsSecretsReason = "读钥匙 / 凭据文件，输出会交给 Tovix";
inline constexpr std::string_view kUnreadableReason = "看不清要做什么的命令";

// The class of a path that write_file is about to write, or nothing.
std::optional<std::string> classify_write_path(std::string_view path);

// The write predicate handed to the local tools: true when the path has a class.
bool write_path_risky(std::string_view path);

// Nothing for web and mail links; otherwise a reason when the target names a
// file that runs when it is opened.
std::optional<std::string> open_target_reason(std::string_view target);

}  // namespace tovix::danger
