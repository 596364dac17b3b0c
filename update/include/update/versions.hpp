#pragma once
// Version texts of releases: semantic versions (major.minor.patch with an
// optional pre-release and build metadata) and build numbers (decimal texts
// read as unsigned 64-bit numbers).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovix::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated pre-release identifiers: numbers or alphanumeric words.
  std::vector<std::variant<std::uint64_t, std::string>> pre;
};

// The version `text` spells, or nothing: three numbers without leading zeros,
// then "-" and pre-release identifiers, then "+" and build metadata (read and
// left out of every comparison).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence of semantic versions: numbers first; a pre-release comes before
// its release; identifiers one by one, numbers below words, the shorter list
// first when one is a prefix of the other.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// Whether the version text `candidate` is greater than `running`; nothing
// when either is no semantic version.
std::optional<bool> semver_greater(std::string_view candidate, std::string_view running);

// The build number `text` spells: an optional leading "+" and digits only,
// within 64 bits.
std::optional<std::uint64_t> parse_build_number(std::string_view text);

// a < b when both are build numbers, else `fallback`.
bool compare_build_numbers(std::string_view a, std::string_view b, bool fallback);

// Whether a version can name its own folder under the installed builds:
// letters, digits, ".", "-" and "+", not beginning with "."; never "current"
// nor a name the installer gives its own folders ("<version>.tmp" while
// unpacking, "<version>.old" while moving a folder aside).
bool usable_as_folder(std::string_view version);

}  // namespace tovix::update
